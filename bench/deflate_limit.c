/* The limit of the archive step: deflate every file of a tree at level 6, with a CRC-32 of
 * each, and nothing of the zip bookkeeping. Names that begin with "." are skipped, as the
 * archiver skips them.
 *
 *   deflate_limit [-l] [-j THREADS] FOLDER OUTPUT
 *
 * zlib (the default): raw deflate, window bits 15, memory level 8, in large reads with one
 * reused stream per thread. With one thread the files go in walk order; with more, each
 * thread takes the largest file left (the best order there is for finishing early; an
 * archiver must keep the walk order).
 *
 * -l, libdeflate: libdeflate_deflate_compress, one compressor per thread; files up to 1 MiB
 * whole, larger files in pieces of 1 MiB, each piece deflated on its own. With more than
 * one thread the threads take pieces, those of the largest files first.
 *
 * Each thread writes its output to OUTPUT under a lock.
 */
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>
#include <libdeflate.h>

#define CHUNK (256 * 1024)

struct File {
  char* path;
  unsigned long long size;
};

static struct File* files;
static size_t fileCount, fileRoom;
static size_t next;
static int failed;
static FILE* output;
static unsigned long long totalIn, totalOut;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int Add(const char* path, unsigned long long size) {
  if (fileCount == fileRoom) {
    fileRoom = fileRoom ? 2 * fileRoom : 1024;
    files = realloc(files, fileRoom * sizeof *files);
    if (files == NULL) return -1;
  }
  files[fileCount].path = strdup(path);
  files[fileCount].size = size;
  return files[fileCount++].path ? 0 : -1;
}

static int Walk(const char* folder) {
  struct dirent** names;
  int n = scandir(folder, &names, NULL, alphasort);
  if (n < 0) return -1;
  int result = 0;
  for (int i = 0; i < n; ++i) {
    if (result == 0 && names[i]->d_name[0] != '.') {
      char path[4096];
      snprintf(path, sizeof path, "%s/%s", folder, names[i]->d_name);
      struct stat st;
      if (lstat(path, &st) != 0) {
        result = -1;
      } else if (S_ISDIR(st.st_mode)) {
        result = Walk(path);
      } else if (S_ISREG(st.st_mode)) {
        result = Add(path, (unsigned long long)st.st_size);
      }
    }
    free(names[i]);
  }
  free(names);
  return result;
}

static int Larger(const void* a, const void* b) {
  unsigned long long x = ((const struct File*)a)->size, y = ((const struct File*)b)->size;
  return x < y ? 1 : x > y ? -1 : 0;
}

static int Emit(const unsigned char* data, size_t n) {
  pthread_mutex_lock(&lock);
  int ok = fwrite(data, 1, n, output) == n;
  totalOut += n;
  pthread_mutex_unlock(&lock);
  return ok ? 0 : -1;
}

static int DeflateFile(z_stream* stream, const char* path, unsigned char* in, unsigned char* out) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return -1;
  uLong crc = crc32(0, Z_NULL, 0);
  unsigned long long read = 0;
  deflateReset(stream);
  int flush;
  do {
    size_t n = fread(in, 1, CHUNK, f);
    if (ferror(f)) {
      fclose(f);
      return -1;
    }
    crc = crc32(crc, in, (uInt)n);
    read += n;
    flush = feof(f) ? Z_FINISH : Z_NO_FLUSH;
    stream->next_in = in;
    stream->avail_in = (uInt)n;
    do {
      stream->next_out = out;
      stream->avail_out = CHUNK;
      deflate(stream, flush);
      if (Emit(out, CHUNK - stream->avail_out) != 0) {
        fclose(f);
        return -1;
      }
    } while (stream->avail_out == 0);
  } while (flush != Z_FINISH);
  fclose(f);
  if (Emit((const unsigned char*)&crc, sizeof crc) != 0) return -1;
  pthread_mutex_lock(&lock);
  totalIn += read;
  pthread_mutex_unlock(&lock);
  return 0;
}

static void* Worker(void* unused) {
  (void)unused;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  unsigned char* in = malloc(CHUNK);
  unsigned char* out = malloc(CHUNK);
  if (in == NULL || out == NULL ||
      deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    failed = 1;
    return NULL;
  }
  for (;;) {
    pthread_mutex_lock(&lock);
    size_t i = next < fileCount && !failed ? next++ : fileCount;
    pthread_mutex_unlock(&lock);
    if (i == fileCount) break;
    if (DeflateFile(&stream, files[i].path, in, out) != 0) failed = 1;
  }
  deflateEnd(&stream);
  free(in);
  free(out);
  return NULL;
}

#define PIECE (1024 * 1024)

/* Pieces of the files, in the order the threads take them. */
struct Task {
  size_t file;
  unsigned long long offset;
  size_t size;
};
static struct Task* tasks;
static size_t taskCount;

static int MakeTasks(void) {
  size_t room = 0;
  for (size_t i = 0; i < fileCount; ++i) room += files[i].size / PIECE + 1;
  tasks = malloc(room * sizeof *tasks);
  if (tasks == NULL) return -1;
  for (size_t i = 0; i < fileCount; ++i) {
    unsigned long long at = 0;
    do {
      unsigned long long left = files[i].size - at;
      size_t size = left > PIECE ? PIECE : (size_t)left;
      tasks[taskCount].file = i;
      tasks[taskCount].offset = at;
      tasks[taskCount].size = size;
      ++taskCount;
      at += size;
    } while (at < files[i].size);
  }
  return 0;
}

static void* PieceWorker(void* unused) {
  (void)unused;
  struct libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  size_t bound = libdeflate_deflate_compress_bound(NULL, PIECE);
  unsigned char* in = malloc(PIECE);
  unsigned char* out = malloc(bound);
  if (c == NULL || in == NULL || out == NULL) {
    failed = 1;
    return NULL;
  }
  for (;;) {
    pthread_mutex_lock(&lock);
    size_t i = next < taskCount && !failed ? next++ : taskCount;
    pthread_mutex_unlock(&lock);
    if (i == taskCount) break;
    struct Task* t = &tasks[i];
    FILE* f = fopen(files[t->file].path, "rb");
    if (f == NULL || fseeko(f, (off_t)t->offset, SEEK_SET) != 0 ||
        fread(in, 1, t->size, f) != t->size) {
      failed = 1;
      if (f) fclose(f);
      break;
    }
    fclose(f);
    uint32_t crc = libdeflate_crc32(0, in, t->size);
    size_t n = libdeflate_deflate_compress(c, in, t->size, out, bound);
    if (n == 0 || Emit(out, n) != 0 || Emit((const unsigned char*)&crc, sizeof crc) != 0)
      failed = 1;
    pthread_mutex_lock(&lock);
    totalIn += t->size;
    pthread_mutex_unlock(&lock);
  }
  libdeflate_free_compressor(c);
  free(in);
  free(out);
  return NULL;
}

int main(int argc, char** argv) {
  int threads = 1;
  int useLibdeflate = 0;
  if (argc >= 2 && strcmp(argv[1], "-l") == 0) {
    useLibdeflate = 1;
    argv += 1;
    argc -= 1;
  }
  if (argc == 5 && strcmp(argv[1], "-j") == 0) {
    threads = atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || threads < 1 || threads > 1024) {
    fprintf(stderr, "usage: deflate_limit [-l] [-j THREADS] FOLDER OUTPUT\n");
    return 2;
  }
  if (Walk(argv[1]) != 0) {
    fprintf(stderr, "deflate_limit: cannot walk %s\n", argv[1]);
    return 1;
  }
  if (threads > 1) qsort(files, fileCount, sizeof *files, Larger);
  if (useLibdeflate && MakeTasks() != 0) return 1;
  output = fopen(argv[2], "wb");
  if (output == NULL) return 1;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int t = 0; t < threads; ++t) {
    pthread_create(&ids[t], NULL, useLibdeflate ? PieceWorker : Worker, NULL);
  }
  for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  if (fclose(output) != 0) failed = 1;
  if (failed) {
    fprintf(stderr, "deflate_limit: failed\n");
    return 1;
  }
  fprintf(stderr, "deflate_limit: %s, %zu files, %llu bytes in, %llu out, %d threads\n",
          useLibdeflate ? "libdeflate" : "zlib", fileCount, totalIn, totalOut, threads);
  return 0;
}
