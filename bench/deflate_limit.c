/* The limit of the archive step: deflate every file of a tree with zlib at level 6 (raw,
 * window bits 15, memory level 8, as the archiver's entries are), with a CRC-32 of each,
 * in large reads and one reused stream, and nothing of the zip bookkeeping. Names that
 * begin with "." are skipped, as the archiver skips them.
 *
 *   deflate_limit FOLDER OUTPUT
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#define CHUNK (256 * 1024)

static unsigned char in[CHUNK];
static unsigned char out[CHUNK];
static z_stream stream;
static FILE* output;
static unsigned long long totalIn, totalOut;

static int DeflateFile(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return -1;
  uLong crc = crc32(0, Z_NULL, 0);
  deflateReset(&stream);
  int flush;
  do {
    size_t n = fread(in, 1, CHUNK, f);
    if (ferror(f)) {
      fclose(f);
      return -1;
    }
    crc = crc32(crc, in, (uInt)n);
    totalIn += n;
    flush = feof(f) ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in;
    stream.avail_in = (uInt)n;
    do {
      stream.next_out = out;
      stream.avail_out = CHUNK;
      deflate(&stream, flush);
      size_t produced = CHUNK - stream.avail_out;
      if (fwrite(out, 1, produced, output) != produced) {
        fclose(f);
        return -1;
      }
      totalOut += produced;
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  fwrite(&crc, sizeof crc, 1, output);
  fclose(f);
  return 0;
}

static int Walk(const char* folder) {
  DIR* d = opendir(folder);
  if (d == NULL) return -1;
  struct dirent* e;
  int result = 0;
  while (result == 0 && (e = readdir(d)) != NULL) {
    if (e->d_name[0] == '.') continue;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
    struct stat st;
    if (lstat(path, &st) != 0) {
      result = -1;
    } else if (S_ISDIR(st.st_mode)) {
      result = Walk(path);
    } else if (S_ISREG(st.st_mode)) {
      result = DeflateFile(path);
    }
  }
  closedir(d);
  return result;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: deflate_limit FOLDER OUTPUT\n");
    return 2;
  }
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  output = fopen(argv[2], "wb");
  if (output == NULL) return 1;
  int result = Walk(argv[1]);
  if (fclose(output) != 0) result = -1;
  deflateEnd(&stream);
  if (result != 0) {
    fprintf(stderr, "deflate_limit: failed\n");
    return 1;
  }
  fprintf(stderr, "deflate_limit: %llu bytes in, %llu out\n", totalIn, totalOut);
  return 0;
}
