// Writes a version a.b.c.d into an executable's version resource: the four numbers into the
// fixed part and the text over the UTF-16 FileVersion and ProductVersion values, in place
// (nothing moves or changes size).
//
// One version resource: the first translation's string table is stamped, and the block is
// written as the resource of the first translation's language. When the loader prefers
// another version resource over the one written (a language-neutral one, which it takes
// first), the stamped block is written once more as the neutral one; if the service still
// reads another block, the result is false.
//
// Version resources in several languages (RT_VERSION name 1): every one is stamped where it
// lies, in its own language, with the strings of every string table it holds, all in one
// resource update that is committed only when every one of them took the version.
//
// True only when the update was committed and the version service now reads a stamped
// block. False, with the target unchanged, when the target has no readable version block,
// a block has no translation (one resource) or no string table (several), a table to stamp
// lacks either string, the text (ASCII) with its zero does not fit the room a string's node
// holds, or no update can be made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ResourceUpdate;

bool StampVersion(const char* target, const char* versionText);

// Frames the note of a failed update of `target` as the stamping's failure.
void NoteStampFailed(const std::string& target, const std::string& versionText);

// The same stamping made apart from the writing, so that it can share one update (and one
// write of the file) with other changes. Every failing call notes why, framed with the target
// and the text.
class VersionStamp {
 public:
  // Reads the target's version resources through the version service and stamps them in
  // memory. False when the rules above refuse them; nothing is written.
  bool Prepare(const char* target, const char* versionText);

  // Puts the stamped resources into `update` (an update of the same target).
  bool PutInto(ResourceUpdate& update) const;

  // Once the update is committed: whether the version service reads a stamped block. Where
  // the loader's choice of language was not foreseen and it still reads the old block, the
  // stamped one is written once more as the neutral one, which it reads first.
  bool Confirm();

 private:
  struct Leaf {
    uint16_t language;
    std::vector<uint8_t> bytes;
  };
  bool Refused();

  std::string target_;
  std::string text_;
  std::vector<Leaf> leaves_;  // what the update writes
  bool several_ = false;      // every version resource stamped where it lies
};
