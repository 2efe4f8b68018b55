/* The plain C reference for `itexinfo --stats`: reads one ITEX file's pixel block into memory
   (huge pages where the kernel gives them) and prints the count, minimum, maximum, mean and
   population standard deviation of the words. Run only by bench/stats_vs_peer.sh. */
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    int fd = open(argv[1], O_RDONLY);
    unsigned char h[64];
    if (fd < 0 || pread(fd, h, 64, 0) != 64)
        return 1;
    const size_t text = h[2] | h[3] << 8;
    const size_t width = h[4] | h[5] << 8, height = h[6] | h[7] << 8;
    const size_t n = width * height, bytes = n * 2;
    const size_t mapped = (bytes + (2u << 20) - 1) & ~((size_t)(2u << 20) - 1);
    uint16_t* w = mmap(NULL, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (w == MAP_FAILED)
        return 1;
    madvise(w, mapped, MADV_HUGEPAGE);
    if (pread(fd, w, bytes, (off_t)(64 + text)) != (ssize_t)bytes)
        return 1;
    uint16_t lo = 65535, hi = 0;
    uint64_t sum = 0;
    unsigned __int128 squares = 0;
    for (size_t row = 0; row < height; ++row) {
        uint64_t rowSquares = 0;
        for (size_t i = row * width; i < (row + 1) * width; ++i) {
            const uint32_t v = w[i];
            lo = w[i] < lo ? w[i] : lo;
            hi = w[i] > hi ? w[i] : hi;
            sum += v;
            rowSquares += v * v;
        }
        squares += rowSquares;
    }
    const long double mean = (long double)sum / n;
    const long double var = ((long double)squares - (long double)sum * mean) / n;
    printf("count %zu min %u max %u mean %g sd %g\n", n, lo, hi, (double)mean, (double)sqrtl(var));
    return 0;
}
