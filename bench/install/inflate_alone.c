/* The limit of inflating an archive on one core: ISA-L inflates every deflated entry a
 * manifest names straight from the archive mapped in memory into one 256 KiB buffer that is
 * thrown away (no CRC, no file). Prints the seconds the inflating took.
 *
 *   vrh-inflate-alone ARCHIVE MANIFEST
 *
 * MANIFEST: one deflated entry a line, "<data offset> <compressed size> <uncompressed size>". */
#include <isa-l/igzip_lib.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define OUT_SIZE (256u * 1024u)

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* 0 when the entry inflates to exactly expected bytes. */
static int inflate_entry(const uint8_t *data, uint64_t size, uint64_t expected, uint8_t *out) {
  static struct inflate_state state;
  isal_inflate_init(&state);
  state.crc_flag = ISAL_DEFLATE;
  uint64_t total = 0;
  const uint8_t *next = data;
  uint64_t left = size;
  do {
    uint32_t in = left > UINT32_MAX ? UINT32_MAX : (uint32_t)left;
    if (state.avail_in == 0) {
      state.next_in = (uint8_t *)next;
      state.avail_in = in;
      next += in;
      left -= in;
    }
    state.next_out = out;
    state.avail_out = OUT_SIZE;
    if (isal_inflate(&state) != ISAL_DECOMP_OK) return -1;
    uint32_t produced = OUT_SIZE - state.avail_out;
    if (produced == 0 && state.avail_in == 0 && left == 0 && state.block_state != ISAL_BLOCK_FINISH) return -1;
    total += produced;
  } while (state.block_state != ISAL_BLOCK_FINISH);
  return total == expected ? 0 : -1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vrh-inflate-alone ARCHIVE MANIFEST\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  FILE *manifest = fopen(argv[2], "r");
  if (fd < 0 || fstat(fd, &st) != 0 || !manifest) {
    perror("vrh-inflate-alone");
    return 1;
  }
  const uint8_t *archive = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  uint8_t *out = malloc(OUT_SIZE);
  if (archive == MAP_FAILED || !out) {
    perror("vrh-inflate-alone");
    return 1;
  }
  unsigned long long offset, size, expected;
  unsigned long entries = 0;
  double start = seconds();
  while (fscanf(manifest, "%llu %llu %llu", &offset, &size, &expected) == 3) {
    if (offset + size > (unsigned long long)st.st_size || inflate_entry(archive + offset, size, expected, out) != 0) {
      fprintf(stderr, "vrh-inflate-alone: entry at %llu does not inflate to %llu bytes\n", offset, expected);
      return 1;
    }
    entries++;
  }
  printf("seconds %.6f\nentries %lu\n", seconds() - start, entries);
  return 0;
}
