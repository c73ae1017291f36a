// Placeholder until the archiver lands: nothing can be opened.
#include "archive/zipper.h"

CZipper::CZipper(const char*, const char*, bool) {}
CZipper::~CZipper() {}
bool CZipper::OpenArchive(const char*, const char*, bool) { return false; }
bool CZipper::CloseArchive() { return true; }
bool CZipper::AddFile(const char*, bool) { return false; }
bool CZipper::AddFileUnder(const char*, const char*) { return false; }
bool CZipper::AddFolder(const char*, bool, bool) { return false; }
void CZipper::GetInfo(ZipperInfo& out) const { out = info; }
void CZipper::ResolveSourcePath(char*) const {}
bool CZipper::ZipSingleFile(const char*) { return false; }
bool CZipper::ZipFolderWhole(const char*, bool) { return false; }
bool CZipper::ZipFolderContents(const char*, bool) { return false; }
bool GetFileLastWriteTime(const char*, SYSTEMTIME& time, bool) {
  time = SYSTEMTIME{};
  return false;
}
