// How long a copy takes against `cp -a` on the same file system, in the same run:
// one big file, a tree of many small files, and a big sparse file against
// `cp --sparse=auto`. Warm cache, median of the runs.
//
// Usage: bench_copy [big|tree|sparse]   (default: all)
// Set KORVANE_BENCH_DIR to measure on another file system (default: TMPDIR).

#include "bench_common.h"
#include "ops/transfer_items.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An odd count, so the median is a time that really occurred: with three it is the second fastest.
constexpr int runs = 3;
constexpr gsize big_bytes = gsize{1} << 30;
constexpr int tree_folders = 200;
constexpr int files_per_folder = 100;
constexpr gsize small_bytes = 4096;

// Holding a few KiB of data: the copy must keep the holes to take no time.
constexpr off_t sparse_bytes = off_t{10} << 30;

constexpr double target_big = 1.05;
constexpr double target_tree = 1.2;
constexpr double target_sparse = 2.0;

// Bytes that neither compress nor repeat, so no layer below can take a shortcut.
void fill(char *buffer, gsize size, guint32 seed)
{
    // The same seed gives the same bytes, so every invocation copies identical data. A tail
    // shorter than four bytes would stay untouched; both sizes passed in are multiples of four.
    GRand *rand = g_rand_new_with_seed(seed);
    for (gsize i = 0; i + 4 <= size; i += 4) {
        guint32 word = g_rand_int(rand);
        memcpy(buffer + i, &word, 4);
    }
    g_rand_free(rand);
}

bool write_file(const std::string &path, const char *bytes, gsize size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    gsize written = 0;
    // write may take only part of the buffer, so the loop carries on from what was accepted. Zero
    // counts as failure too, or a call that makes no progress would repeat forever.
    while (written < size) {
        ssize_t n = write(fd, bytes + written, size - written);
        if (n <= 0) {
            close(fd);
            return false;
        }
        written += static_cast<gsize>(n);
    }
    // Some file systems report a failed write only at close, so its result decides as well.
    return close(fd) == 0;
}

bool make_big(const std::string &path)
{
    constexpr gsize chunk = 8 << 20;
    std::vector<char> buffer(chunk);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // 1 GiB divides evenly into 8 MiB chunks: 128 rounds with seeds 0 to 127, so no two chunks
    // share a seed. Unlike in write_file, a short write is a failure here.
    for (gsize done = 0; done < big_bytes; done += chunk) {
        fill(buffer.data(), chunk, static_cast<guint32>(done / chunk));
        if (write(fd, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) {
            close(fd);
            return false;
        }
    }
    return close(fd) == 0;
}

bool make_sparse(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char block[4096];
    fill(block, sizeof block, 7);
    bool ok = pwrite(fd, block, sizeof block, 0) == sizeof block &&
              pwrite(fd, block, sizeof block, sparse_bytes / 2) == sizeof block &&
              ftruncate(fd, sparse_bytes) == 0;
    return close(fd) == 0 && ok;
}

bool make_tree(const std::string &root)
{
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    std::vector<char> buffer(small_bytes);
    for (int d = 0; d < tree_folders; d++) {
        std::string folder = root + "/folder-" + std::to_string(d);
        if (mkdir(folder.c_str(), 0755) != 0)
            return false;
        for (int f = 0; f < files_per_folder; f++) {
            // Each file gets a seed of its own: folder 3, file 7 uses 3 * 100 + 7 = 307, and the
            // seeds run from 0 to 19999.
            fill(buffer.data(), small_bytes, static_cast<guint32>(d * files_per_folder + f));
            if (!write_file(folder + "/file-" + std::to_string(f) + ".dat", buffer.data(),
                            small_bytes))
                return false;
        }
    }
    return true;
}

bool run(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    // The pointers borrow the strings in argv, which outlives the synchronous spawn; the array
    // must end with a null pointer.
    for (const auto &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    int status = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                      nullptr, nullptr, &status, &error)) {
        fprintf(stderr, "%s: %s\n", argv[0].c_str(), error->message);
        return false;
    }
    // True only for exit status 0; a non-zero exit or death by a signal makes the command a
    // failure.
    return g_spawn_check_wait_status(status, nullptr);
}

gint64 time_cp(const char *how, const std::string &source, const std::string &target)
{
    gint64 start = g_get_monotonic_time();
    if (!run({"cp", "-a", how, source, target}))
        return -1;
    return g_get_monotonic_time() - start;
}

gint64 time_korvane(const std::string &source, const std::string &target)
{
    g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
    g_autoptr(GFile) to = g_file_new_for_path(target.c_str());
    g_autoptr(GError) error = nullptr;
    gint64 start = g_get_monotonic_time();
    if (!copy_tree(from, to, nullptr, &error)) {
        fprintf(stderr, "copy failed: %s\n", error != nullptr ? error->message : "?");
        return -1;
    }
    return g_get_monotonic_time() - start;
}

// Takes a copy to sort, so the caller's samples keep their order. Needs at least one value; three
// values give index 1.
gint64 median(std::vector<gint64> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Alternates the two copiers so that neither always meets a colder cache or
// the other's write-back. Returns false when a run failed.
bool compare(const char *label, const std::string &source, const std::string &work,
             double target, const char *how = "--sparse=auto")
{
    std::string target_path = work + "/copy";
    // Warms the cache for both.
    if (time_cp(how, source, target_path) < 0 || !run({"rm", "-rf", target_path}))
        return false;
    run({"sync"});
    std::vector<gint64> cp_us, korvane_us;
    for (int i = 0; i < runs; i++) {
        gint64 k = time_korvane(source, target_path);
        if (k < 0 || !run({"rm", "-rf", target_path}))
            return false;
        run({"sync"});
        gint64 c = time_cp(how, source, target_path);
        if (c < 0 || !run({"rm", "-rf", target_path}))
            return false;
        run({"sync"});
        korvane_us.push_back(k);
        cp_us.push_back(c);
    }
    double ratio = static_cast<double>(median(korvane_us)) / static_cast<double>(median(cp_us));
    printf("%s: korvane %.3f s, cp -a %s %.3f s (medians of %d): %.2fx (target <= %.2fx)%s\n",
           label, seconds(median(korvane_us)), how, seconds(median(cp_us)), runs, ratio, target,
           ratio <= target ? "" : "  OVER TARGET");
    fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const char *only = argc > 1 ? argv[1] : nullptr;
    if (argc > 2 || (only != nullptr && strcmp(only, "big") != 0 && strcmp(only, "tree") != 0 &&
                     strcmp(only, "sparse") != 0)) {
        fprintf(stderr, "usage: %s [big|tree|sparse]\n", argv[0]);
        return 2;
    }
    const char *base = g_getenv("KORVANE_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : g_get_tmp_dir()) +
                          "/korvane-bench-copy.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (g_mkdtemp(buffer.data()) == nullptr) {
        fprintf(stderr, "cannot make a temporary folder in %s\n", pattern.c_str());
        return 1;
    }
    std::string work = buffer.data();
    bool ok = true;

    if (only == nullptr || strcmp(only, "big") == 0) {
        std::string big = work + "/big.bin";
        gint64 start = g_get_monotonic_time();
        ok = make_big(big);
        if (ok) {
            printf("big file: 1 GiB made in %.2f s\n", seconds(g_get_monotonic_time() - start));
            ok = compare("big file", big, work, target_big);
        }
        unlink(big.c_str());
    }
    if (ok && (only == nullptr || strcmp(only, "tree") == 0)) {
        std::string tree = work + "/tree";
        gint64 start = g_get_monotonic_time();
        ok = make_tree(tree);
        if (ok) {
            printf("tree: %d files of %zu bytes in %d folders made in %.2f s\n",
                   tree_folders * files_per_folder, small_bytes, tree_folders,
                   seconds(g_get_monotonic_time() - start));
            ok = compare("tree", tree, work, target_tree);
        }
    }
    if (ok && (only == nullptr || strcmp(only, "sparse") == 0)) {
        std::string sparse = work + "/sparse.bin";
        ok = make_sparse(sparse);
        if (ok) {
            printf("sparse file: 10 GiB holding 8 KiB\n");
            ok = compare("sparse file", sparse, work, target_sparse);
        }
        unlink(sparse.c_str());
    }
    run({"rm", "-rf", work});
    if (!ok)
        fprintf(stderr, "the benchmark could not run to its end\n");
    return ok ? 0 : 1;
}
