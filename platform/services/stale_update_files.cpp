// The shape of an update's temporary name, the same in both builds (mkstemp's alphabet).
#include "platform/services/stale_update_files.h"

namespace stale_update_files {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsLetterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool IsTemporaryNameOf(const std::string& name, const std::string& target) {
  if (target.empty() || name.size() != target.size() + 2 + kSuffixLength) return false;
  if (name[0] != '.' || name.compare(1, target.size(), target) != 0 ||
      name[1 + target.size()] != '.') {
    return false;
  }
  for (size_t i = name.size() - kSuffixLength; i < name.size(); ++i) {
    if (!IsLetterOrDigit(name[i])) return false;
  }
  return true;
}

std::string TemporaryNameFor(const std::string& target, uint64_t seed) {
  std::string name = "." + target + ".";
  // A multiplicative mix, so that neighbouring seeds give unrelated names.
  uint64_t bits = (seed + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
  bits ^= bits >> 31;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    name += kAlphabet[bits % (sizeof kAlphabet - 1)];
    bits /= sizeof kAlphabet - 1;
  }
  return name;
}

}  // namespace stale_update_files
