/* htslib's kt_fisher_exact (Debian's libhts-dev), which gives the lower,
 * upper and two-tailed P-values of a table in one call: its time per table
 * over a file of tables ("a b c d" per line). Prints seconds per table.
 *   cc -O2 peers_htslib.c -lhts -o peers_htslib && ./peers_htslib FILE */
#include <htslib/kfunc.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: peers_htslib FILE\n");
    return 2;
  }
  FILE *in = fopen(argv[1], "r");
  if (!in) {
    perror(argv[1]);
    return 2;
  }
  size_t count = 0, capacity = 1024;
  int *cells = malloc(4 * capacity * sizeof *cells);
  int a, b, c, d;
  while (cells && fscanf(in, "%d %d %d %d", &a, &b, &c, &d) == 4) {
    if (count == capacity) {
      capacity *= 2;
      cells = realloc(cells, 4 * capacity * sizeof *cells);
      if (!cells) break;
    }
    cells[4 * count] = a, cells[4 * count + 1] = b, cells[4 * count + 2] = c, cells[4 * count + 3] = d;
    ++count;
  }
  fclose(in);
  if (!cells || count == 0) {
    fprintf(stderr, "peers_htslib: no tables\n");
    return 2;
  }
  double left, right, two, checksum = 0.0, seconds = 0.0, start = now();
  long long calls = 0;
  while (seconds < 0.3) {
    for (size_t k = 0; k < count; ++k) {
      const int *t = cells + 4 * k;
      checksum += kt_fisher_exact(t[0], t[1], t[2], t[3], &left, &right, &two);
    }
    calls += (long long)count;
    seconds = now() - start;
  }
  printf("%.6g\n", seconds / (double)calls);
  free(cells);
  return checksum < 0.0;
}
