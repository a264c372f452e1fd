// Copy, move and trash jobs: real files, the real worker thread and the real
// progress dialog. Cases that need a file system of their own (one that fills
// up, one to move across) get it from tests/private_mounts.sh.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "browse/listing.h"
#include "fixture.h"
#include "fixture_copy.h"
#include "fixture_input.h"
#include "ops/transfer.h"
#include "ops/transfer_items.h"
#include "places_fixture.h"

namespace {

// The tests compare these three texts whole with what the job reports, so a change of wording on
// either side breaks them.
constexpr const char *overlap = "Source and destination overlap";
constexpr const char *failed_status = "Some items could not be processed.";
constexpr const char *cancelled_status = "Operation cancelled. Completed items were kept.";

// What a tree holds, by path relative to its root ("" is the root itself):
// the type, and the mode and content of files or the target of links.
// Content stands as size and digest, so that a failing comparison prints a
// line per file rather than files of hundreds of megabytes.
using Snapshot = std::map<std::string, std::string>;

// Reads in 64 KiB pieces, so that a file of 1 GiB is not held in memory. A failure to open or read
// comes back as text instead of ending the test, so it shows up as a difference between two
// snapshots.
std::string content_digest(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string("unreadable: ") + g_strerror(errno);
    g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
    std::vector<guchar> buffer(1 << 16);
    guint64 size = 0;
    ssize_t n;
    while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
        g_checksum_update(checksum, buffer.data(), n);
        size += static_cast<guint64>(n);
    }
    // Saved before close(), which may set errno itself and hide why the read failed.
    int error = errno;
    close(fd);
    if (n < 0)
        return std::string("unreadable: ") + g_strerror(error);
    g_autofree char *text = g_strdup_printf("%" G_GUINT64_FORMAT " bytes, sha256 %s", size,
                                            g_checksum_get_string(checksum));
    return text;
}

// Links are recorded by their target text and not by what they lead to, so a copy that followed a
// link differs from its source. Folder modes, owners and times are not recorded; a test that cares
// about those has to stat the item itself.
Snapshot snapshot(const std::string &root)
{
    Snapshot out;
    walk_tree(root,
              [&](const std::string &relative, const std::string &full, const struct stat &st) {
                  if (S_ISDIR(st.st_mode)) {
                      out[relative] = "folder";
                  } else if (S_ISLNK(st.st_mode)) {
                      char target[4096] = {};
                      // readlink adds no terminator and returns -1 on failure, so the string is
                      // built from the returned length, and a failure reads as an empty target.
                      ssize_t length = readlink(full.c_str(), target, sizeof target - 1);
                      out[relative] = "link -> " + std::string(target, length > 0 ? length : 0);
                  } else if (S_ISREG(st.st_mode)) {
                      // The mask drops the file type and keeps the permission bits with setuid,
                      // setgid and sticky: run.sh from fill_items starts with "file 0751, ".
                      g_autofree char *mode = g_strdup_printf("%04o", st.st_mode & 07777);
                      out[relative] = std::string("file ") + mode + ", " + content_digest(full);
                  } else {
                      out[relative] = "special";
                  }
              });
    return out;
}

// The size of a link is that of the link itself. A missing path, "" included, gives -1, so a poll
// for a size above 0 can pass in the result of partial_of before there is a file.
off_t size_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Where the trash keeps what was at `original`, or "" when it is not there.
std::string trashed(const std::string &original)
{
    std::string trash = std::string(g_get_user_data_dir()) + "/Trash";
    g_autoptr(GDir) dir = g_dir_open((trash + "/info").c_str(), 0, nullptr);
    if (dir == nullptr)
        return "";
    while (const char *name = g_dir_read_name(dir)) {
        if (!g_str_has_suffix(name, ".trashinfo"))
            continue;
        g_autoptr(GKeyFile) info = g_key_file_new();
        std::string info_path = trash + "/info/" + name;
        if (!g_key_file_load_from_file(info, info_path.c_str(), G_KEY_FILE_NONE, nullptr))
            continue;
        // The Path entry is percent-escaped, a blank being "%20" for example, so it must be
        // unescaped before it can equal a plain path.
        g_autofree char *escaped = g_key_file_get_string(info, "Trash Info", "Path", nullptr);
        g_autofree char *path = escaped ? g_uri_unescape_string(escaped, nullptr) : nullptr;
        if (path != nullptr && original == path) {
            // The name in the trash can differ from the original one when that was already taken,
            // which is why the search goes by Path. The stem of "x.trashinfo" is "x", and the item
            // itself lies at files/x.
            std::string stem(name, strlen(name) - strlen(".trashinfo"));
            return trash + "/files/" + stem;
        }
    }
    return "";
}

// The array owns one reference to each GFile and drops it when the array is freed. The caller owns
// the array.
GPtrArray *file_array(const std::vector<std::string> &paths)
{
    GPtrArray *files = g_ptr_array_new_with_free_func(g_object_unref);
    for (const auto &path : paths)
        g_ptr_array_add(files, g_file_new_for_path(path.c_str()));
    return files;
}

// A dialog without a bar and a bar without text both read as "", so that polls and comparisons
// need no null check.
std::string bar_text(GtkWidget *dialog)
{
    GtkProgressBar *bar = progress_bar(dialog);
    const char *text = bar != nullptr ? gtk_progress_bar_get_text(bar) : nullptr;
    return text != nullptr ? text : "";
}

std::string status_text()
{
    return gtk_label_get_text(b.status_label);
}

bool status_shown()
{
    return gtk_widget_get_visible(GTK_WIDGET(b.status_label));
}

// start_transfer is given no destination: the folder shown is where the items go, so this has to
// come before start(). It does not wait for the listing to be filled.
void show_folder(const std::string &path)
{
    g_autoptr(GFile) folder = g_file_new_for_path(path.c_str());
    load(folder, FALSE);
}

const char *kind_name(TransferKind kind)
{
    return kind == TRANSFER_COPY ? "copy" : kind == TRANSFER_MOVE ? "move" : "trash";
}

void start(const std::vector<std::string> &paths, TransferKind kind = TRANSFER_COPY)
{
    g_autoptr(GPtrArray) files = file_array(paths);
    start_transfer(files, kind);
}

// The job counts as over once its dialog has gone. That also holds when no job was started, so a
// caller that needs proof of a start has to check transfer_dialog() first. After 120 seconds the
// wait is given up.
bool finished()
{
    return pump_until([] { return transfer_dialog() == nullptr; }, 120000);
}

// Runs a job into `destination` and waits until its dialog has gone.
void run_job(const std::string &destination, const std::vector<std::string> &paths,
             TransferKind kind = TRANSFER_COPY)
{
    show_folder(destination);
    start(paths, kind);
    ASSERT_NE(transfer_dialog(), nullptr);
    ASSERT_TRUE(finished());
}

// Runs what the main loop has ready, so that nothing a case set off spills into the next.
void settle()
{
    for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

// The temporary file of `name` being copied into `folder`, "" when none.
std::string partial_of(const std::string &folder, const std::string &name)
{
    g_autoptr(GDir) dir = g_dir_open(folder.c_str(), 0, nullptr);
    // Only the start of the name is compared, because what follows the marker is not fixed here.
    // For "big.bin" the prefix is ".big.bin" and then the marker.
    std::string prefix = "." + name + PARTIAL_MARKER;
    while (const char *entry = dir ? g_dir_read_name(dir) : nullptr)
        if (g_str_has_prefix(entry, prefix.c_str()))
            return folder + "/" + entry;
    return "";
}

class Transfers : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
        gtk_label_set_text(b.status_label, "");
        gtk_widget_hide(GTK_WIDGET(b.status_label));
    }
    void TearDown() override
    {
        ASSERT_TRUE(finished());
        close_error_dialogs();
        settle();
    }
};

// One of each kind of item: a file with its mode, an empty folder, a deep
// tree with links inside, links to a file and to a folder, a dangling link.
void fill_items(const TempDir &tree)
{
    tree.file("plain.txt", "hello\n");
    tree.file("run.sh", "#!/bin/sh\n");
    // Set by chmod so that the umask has no say, and an unusual mode, so that a copy that falls
    // back to default permissions is noticed.
    chmod((tree / "run.sh").c_str(), 0751);
    tree.folder("empty");
    tree.folder("deep/a/b/c/d/e/f/g");
    tree.file("deep/a/b/c/d/e/f/g/leaf.txt", "leaf");
    tree.file("deep/a/mid.txt", "middle");
    tree.folder("deep/a/b/hollow");
    // Resolves to deep/a/mid.txt from where the link stands. The target must be copied as text: a
    // rewritten or followed link would change the snapshot.
    tree.link("deep/a/b/up", "../mid.txt");
    tree.link("to-file", "plain.txt");
    // An absolute target, which goes on pointing into the source tree after a copy.
    tree.link("to-folder", tree / "deep");
    tree.link("dangling", "nowhere");
}

// Has to match the top-level names made by fill_items: an item missing here is neither transferred
// nor checked.
const std::vector<std::string> item_names = {"plain.txt", "run.sh",    "empty",   "deep",
                                             "to-file",   "to-folder", "dangling"};

TEST_F(Transfers, CopyMoveAndTrashKeepEveryKindOfItem)
{
    for (TransferKind kind : {TRANSFER_COPY, TRANSFER_MOVE, TRANSFER_TRASH}) {
        SCOPED_TRACE(kind_name(kind));
        TempDir source("source"), destination("destination");
        fill_items(source);
        std::map<std::string, Snapshot> before;
        std::vector<std::string> paths;
        for (const auto &name : item_names) {
            before[name] = snapshot(source / name);
            paths.push_back(source / name);
        }

        run_job(destination.path, paths, kind);

        EXPECT_EQ(status_text(), "");
        EXPECT_FALSE(status_shown());
        EXPECT_TRUE(error_dialogs().empty());
        for (const auto &name : item_names) {
            SCOPED_TRACE(name);
            if (kind == TRANSFER_COPY)
                EXPECT_EQ(snapshot(source / name), before[name]) << "source changed";
            else
                EXPECT_FALSE(exists(source / name)) << "source still there";
            if (kind == TRANSFER_TRASH) {
                std::string kept = trashed(source / name);
                ASSERT_NE(kept, "");
                EXPECT_EQ(snapshot(kept), before[name]);
                EXPECT_FALSE(exists(destination / name));
            } else {
                EXPECT_EQ(snapshot(destination / name), before[name]);
            }
        }
        EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
    }
}

TEST_F(Transfers, OverlapsFailTheirItemAndLinksAreNotFollowed)
{
    struct Case {
        const char *label;
        std::vector<std::string> items; // relative to the tree
        std::string destination;        // relative to the tree
        TransferKind kind;
        std::string log;     // the error dialog's text, "" for none
        // What the job adds to the tree: "=path" is a copy of what is at path,
        // and "@" in a link target stands for the tree.
        Snapshot added;
    };
    const std::vector<Case> cases = {
        {"copy into the folder the items came from", {"a.txt", "b.txt"}, "", TRANSFER_COPY,
         log_line("a.txt", overlap) + log_line("b.txt", overlap), {}},
        {"move into the folder the items came from", {"a.txt", "b.txt"}, "", TRANSFER_MOVE,
         log_line("a.txt", overlap) + log_line("b.txt", overlap), {}},
        {"folder into itself, the next item proceeds", {"F", "a.txt"}, "F", TRANSFER_COPY,
         log_line("F", overlap), {{"F/a.txt", "=a.txt"}}},
        {"folder into its subfolder", {"F"}, "F/sub", TRANSFER_COPY,
         log_line("F", overlap), {}},
        {"folder moved into its subfolder", {"F"}, "F/sub", TRANSFER_MOVE,
         log_line("F", overlap), {}},
        {"destination reached through a link into the source", {"F"}, "via", TRANSFER_COPY,
         log_line("F", overlap), {}},
        {"move to a destination reached through a link", {"F"}, "via", TRANSFER_MOVE,
         log_line("F", overlap), {}},
        {"a link to an ancestor of the destination is copied as a link", {"up"}, "F/sub",
         TRANSFER_COPY, "", {{"F/sub/up", "link -> @/F"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir tree("overlap");
        tree.file("a.txt", "A");
        tree.file("b.txt", "B");
        tree.folder("F/sub");
        tree.file("F/sub/x.txt", "x");
        tree.file("F/y.txt", "y");
        tree.link("up", tree / "F");
        tree.link("via", tree / "F/sub");
        Snapshot expected = snapshot(tree.path);
        for (const auto &[relative, kind] : c.added) {
            std::string k = kind;
            if (k[0] == '=')
                k = expected.at(k.substr(1));
            else if (k.find('@') != std::string::npos)
                k.replace(k.find('@'), 1, tree.path);
            expected[relative] = k;
        }
        std::vector<std::string> paths;
        for (const auto &item : c.items)
            paths.push_back(tree / item);

        run_job(c.destination.empty() ? tree.path : tree / c.destination, paths, c.kind);

        EXPECT_EQ(snapshot(tree.path), expected);
        if (c.log.empty()) {
            EXPECT_EQ(status_text(), "");
            EXPECT_TRUE(error_dialogs().empty());
        } else {
            EXPECT_EQ(status_text(), failed_status);
            EXPECT_TRUE(status_shown());
            EXPECT_EQ(error_texts(), std::vector<std::string>{c.log});
        }
        close_error_dialogs();
    }
}

TEST_F(Transfers, NameClashesLeaveTheExistingItemAlone)
{
    for (TransferKind kind : {TRANSFER_COPY, TRANSFER_MOVE}) {
        SCOPED_TRACE(kind_name(kind));
        TempDir source("source"), destination("destination");
        source.file("a.txt", "new");
        source.folder("d");
        source.file("d/other.txt", "other");
        source.file("e.txt", "new e");
        source.file("c.txt", "c");
        destination.file("a.txt", "old");
        destination.folder("d");
        destination.file("d/keep.txt", "keep");
        destination.link("e.txt", "missing-target"); // a dangling link is a name all the same
        Snapshot source_before = snapshot(source.path);
        Snapshot destination_before = snapshot(destination.path);

        run_job(destination.path,
                {source / "a.txt", source / "d", source / "e.txt", source / "c.txt"}, kind);

        Snapshot expected_destination = destination_before;
        expected_destination["c.txt"] = source_before.at("c.txt");
        EXPECT_EQ(snapshot(destination.path), expected_destination);
        Snapshot expected_source = source_before;
        if (kind == TRANSFER_MOVE)
            expected_source.erase("c.txt");
        EXPECT_EQ(snapshot(source.path), expected_source);

        EXPECT_EQ(status_text(), failed_status);
        auto texts = error_texts();
        ASSERT_EQ(texts.size(), 1u);
        g_auto(GStrv) lines = g_strsplit(texts[0].c_str(), "\n", -1);
        ASSERT_EQ(g_strv_length(lines), 4u) << texts[0];
        const char *names[] = {"\u2068a.txt\u2069: ", "\u2068d\u2069: ", "\u2068e.txt\u2069: "};
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(g_str_has_prefix(lines[i], names[i])) << lines[i];
            EXPECT_NE(strstr(lines[i], "exists"), nullptr) << lines[i];
        }
        EXPECT_STREQ(lines[3], "");
        close_error_dialogs();
    }
}

// Writing more than 1 MiB to one file fails with EFBIG from here on, in
// every thread of the process: a failure inside a file that needs no mount.
struct sigaction previous_xfsz;
// limit_file_size saves the old limit and signal action here for unlimit_file_size. The calls must
// come in pairs and not be nested: a second limit_file_size would save the lowered limit as the
// old one.
struct rlimit previous_fsize;

void limit_file_size()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which the copy
    // can report as an error.
    sigaction(SIGXFSZ, &ignore, &previous_xfsz);
    getrlimit(RLIMIT_FSIZE, &previous_fsize);
    struct rlimit limit = previous_fsize;
    // Only the soft limit is lowered. The hard limit stays, as a process without privileges could
    // not raise it again.
    limit.rlim_cur = 1 << 20;
    setrlimit(RLIMIT_FSIZE, &limit);
}

void unlimit_file_size()
{
    // The limit goes first: with the default action back in place while it still held, a write
    // past 1 MiB would end the test program.
    setrlimit(RLIMIT_FSIZE, &previous_fsize);
    sigaction(SIGXFSZ, &previous_xfsz, nullptr);
}

// Data without zero bytes, so that it takes up real space, unlike sparse_file. The first byte of
// each 4 KiB block runs through the alphabet: block 0 starts with 'a', block 27 with 'b' again,
// which makes most misplaced blocks change the digest.
std::string noise(size_t size)
{
    std::string bytes(size, 'z');
    for (size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    return bytes;
}

// The clash is found before a byte is copied: under the size limit a copy
// that was attempted would fail with "File too large" instead.
TEST_F(Transfers, ClashIsFoundBeforeCopying)
{
    TempDir source("source"), destination("destination");
    source.file("big.bin", noise(4 << 20));
    destination.file("big.bin", "existing");
    Snapshot existing = snapshot(destination / "big.bin");
    show_folder(destination.path);
    limit_file_size();
    start({source / "big.bin"});
    bool done = finished();
    unlimit_file_size();
    ASSERT_TRUE(done);
    EXPECT_EQ(error_texts(), std::vector<std::string>{log_line("big.bin", "Target file exists")});
    EXPECT_EQ(snapshot(destination / "big.bin"), existing);
}

// A name taken while the file is being copied is not replaced at the end.
TEST_F(Transfers, NameTakenDuringTheCopyIsKept)
{
    TempDir source("source"), destination("destination");
    sparse_with_data(source / "big.bin", off_t{128} << 20);
    source.file("next.txt", "next");
    CopyGate gate(CopyMoment::file_bytes, "big.bin", [&] {
        EXPECT_NE(partial_of(destination.path, "big.bin"), "");
        destination.file("big.bin", "came meanwhile");
    }, false);
    show_folder(destination.path);
    start({source / "big.bin", source / "next.txt"});
    ASSERT_TRUE(finished());
    ASSERT_TRUE(gate.reached());

    EXPECT_EQ(file_content(destination / "big.bin"), "came meanwhile");
    EXPECT_EQ(snapshot(destination / "next.txt"), snapshot(source / "next.txt"));
    EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
    EXPECT_EQ(error_texts(), std::vector<std::string>{log_line("big.bin", "Target file exists")});
}

// A copy that fails part way through a file leaves no file under that name
// and no temporary file; what was complete stays.
void copy_failing_inside_files(const std::string &destination, void (*begin)(), void (*end)())
{
    TempDir source("source");
    source.file("small.txt", "small");
    source.file("big.bin", noise(4 << 20));
    source.folder("dir");
    source.file("dir/first.txt", "first");
    source.file("dir/huge.bin", noise(4 << 20));
    Snapshot before = snapshot(source.path);

    show_folder(destination);
    begin();
    start({source / "small.txt", source / "big.bin", source / "dir"});
    bool done = finished();
    end();
    ASSERT_TRUE(done);

    EXPECT_EQ(snapshot(source.path), before);
    Snapshot copied = snapshot(destination);
    EXPECT_EQ(copied["small.txt"], before["small.txt"]);
    EXPECT_FALSE(exists(destination + "/big.bin"));
    EXPECT_EQ(copied["dir"], "folder");
    EXPECT_FALSE(exists(destination + "/dir/huge.bin"));
    // Whatever has its real name is complete.
    for (const auto &[relative, kind] : copied) {
        if (!relative.empty()) {
            EXPECT_EQ(kind, before[relative]) << relative;
        }
    }
    EXPECT_EQ(partials(destination), std::vector<std::string>{});

    EXPECT_EQ(status_text(), failed_status);
    auto texts = error_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(g_str_has_prefix(texts[0].c_str(), "\u2068big.bin\u2069: ")) << texts[0];
    EXPECT_NE(texts[0].find("\n\u2068dir/huge.bin\u2069: "), std::string::npos) << texts[0];
}

TEST_F(Transfers, FileSizeLimitInsideAFileLeavesNoCutOffFile)
{
    TempDir destination("destination");
    copy_failing_inside_files(destination.path, limit_file_size, unlimit_file_size);
}

TEST_F(Transfers, FullFileSystemLeavesNoCutOffFile)
{
    const char *full = g_getenv("KORVANE_FULL_FS");
    if (full == nullptr)
        GTEST_SKIP() << "needs KORVANE_FULL_FS, a 1 MiB file system of its own "
                        "(tests/private_mounts.sh gives it when run as root)";
    // The small file system is the limit here, so there is nothing to switch on or off.
    copy_failing_inside_files(full, [] {}, [] {});
    // This folder is no TempDir and has to be emptied by hand. Only top-level names are removed,
    // as remove_tree takes what is below them. The snapshot is complete before the first removal,
    // so the deletions cannot disturb the walk.
    for (const auto &[relative, kind] : snapshot(full))
        if (!relative.empty() && relative.find('/') == std::string::npos)
            remove_tree(std::string(full) + "/" + relative);
}

TEST_F(Transfers, CancelStopsMidFileAndKeepsWhatWasDone)
{
    enum How { button, close_control };
    for (How how : {button, close_control}) {
        SCOPED_TRACE(how == button ? "Cancel button" : "close control");
        TempDir source("source"), destination("destination");
        source.file("first.txt", "first");
        source.file("last.txt", "last");
        constexpr off_t big = off_t{1} << 30;
        sparse_with_data(source / "big.bin", big);
        // Held after the first part of the big file's bytes.
        CopyGate gate(CopyMoment::file_bytes, "big.bin");

        show_folder(destination.path);
        start({source / "first.txt", source / "missing", source / "big.bin", source / "last.txt"});
        GtkWidget *dialog = transfer_dialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(gate.wait_reached());
        // The failed item counts as processed; the bar follows while the big file is copied.
        EXPECT_NE(partial_of(destination.path, "big.bin"), "");
        EXPECT_TRUE(pump_until([&] { return bar_text(dialog) == "2 of 4 items processed"; }, 3000))
            << bar_text(dialog);

        GtkWidget *cancel =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        if (how == button) {
            gtk_button_clicked(GTK_BUTTON(cancel));
        } else {
            GdkEvent *event = gdk_event_new(GDK_DELETE);
            event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
        EXPECT_EQ(transfer_dialog(), dialog) << "the dialog must stay until the worker returns";
        EXPECT_FALSE(gtk_widget_get_sensitive(cancel));
        gate.release();
        ASSERT_TRUE(finished());

        EXPECT_EQ(status_text(), cancelled_status);
        EXPECT_TRUE(status_shown());
        EXPECT_TRUE(error_dialogs().empty()) << "a cancelled job shows no log";
        EXPECT_EQ(snapshot(destination / "first.txt"), snapshot(source / "first.txt"));
        EXPECT_FALSE(exists(destination / "big.bin"));
        EXPECT_FALSE(exists(destination / "last.txt"));
        EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
        EXPECT_EQ(size_of(source / "big.bin"), big);
    }
}

TEST_F(Transfers, CancelAfterTheLastItemStillReadsCancelled)
{
    TempDir source("source"), destination("destination");
    source.file("only.txt", "only");
    show_folder(destination.path);
    start({source / "missing", source / "only.txt"});
    GtkWidget *dialog = transfer_dialog();
    ASSERT_NE(dialog, nullptr);
    // No main-loop turn: the completion waits while the worker ends.
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!exists(destination / "only.txt") && g_get_monotonic_time() < deadline)
        g_usleep(1000);
    g_usleep(200 * 1000);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(finished());

    EXPECT_EQ(status_text(), cancelled_status);
    EXPECT_TRUE(error_dialogs().empty());
    EXPECT_EQ(snapshot(destination / "only.txt"), snapshot(source / "only.txt"));
}

// The error dialog's title says which job failed; the status line speaks of
// the folder the job ended in, until another folder is shown.
TEST_F(Transfers, FailedJobsAreTitledAndTheirStatusGoesWithTheFolder)
{
    struct Case {
        TransferKind kind;
        const char *title;
    } cases[] = {
        {TRANSFER_COPY, "Could not copy"},
        {TRANSFER_MOVE, "Could not move"},
        {TRANSFER_TRASH, "Could not move to the trash"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(kind_name(c.kind));
        TempDir tree("status"), elsewhere("elsewhere");
        tree.file("kept.txt");
        // Into its own folder it overlaps; a missing file cannot be trashed.
        std::string item = c.kind == TRANSFER_TRASH ? tree / "missing" : tree / "kept.txt";
        run_job(tree.path, {item}, c.kind);
        EXPECT_EQ(error_titles(), std::vector<std::string>{c.title});
        EXPECT_EQ(status_text(), failed_status);
        close_error_dialogs();

        ASSERT_TRUE(load_and_wait(tree.path, 1, FALSE));
        EXPECT_EQ(status_text(), failed_status) << "the same folder listed again";
        EXPECT_TRUE(status_shown());

        ASSERT_TRUE(load_and_wait(elsewhere.path, 0));
        EXPECT_EQ(status_text(), "");
        EXPECT_FALSE(status_shown());
    }
}

// The dialog, once shown, lies within its monitor's work area, and so does its
// Close button, however long its log.
void expect_fits_the_screen(GtkWidget *dialog)
{
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(dialog); }));
    sync_display();
    pump_pending();
    GdkWindow *window = gtk_widget_get_window(dialog);
    GdkMonitor *monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    int height = gdk_window_get_height(window);
    EXPECT_GE(y, area.y);
    EXPECT_LE(y + height, area.y + area.height) << "a dialog " << height << " pixels high";

    GtkWidget *close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(gtk_widget_get_mapped(close));
    int close_x = 0, close_y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(close, dialog, 0, 0, &close_x, &close_y));
    EXPECT_GE(y + close_y, area.y);
    EXPECT_LE(y + close_y + gtk_widget_get_allocated_height(close), area.y + area.height);
}

TEST_F(Transfers, ALongLogScrollsInADialogThatFitsTheScreen)
{
    std::string log;
    for (int i = 0; i < 1000; i++)
        log += log_line("item-" + std::to_string(i), overlap);
    show_failure_log("Could not copy", log.c_str());
    auto dialogs = error_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(error_message(dialogs[0]), log);
    EXPECT_EQ(error_titles(), std::vector<std::string>{"Could not copy"});
    expect_fits_the_screen(dialogs[0]);
}

TEST_F(Transfers, LogKeepsEveryLineBegunBelowTheBound)
{
    TempDir tree("log");
    std::vector<std::string> paths;
    std::string expected;
    bool cut = false;
    for (int i = 0; i < 300; i++) {
        std::string name = "item-" + std::to_string(i) + std::string(i % 37, 'n');
        paths.push_back(tree / name);
        if (expected.size() < 3500)
            expected += log_line(name, overlap);
        else
            cut = true;
    }
    ASSERT_TRUE(cut);

    run_job(tree.path, paths);

    EXPECT_EQ(status_text(), failed_status);
    EXPECT_EQ(error_texts(), std::vector<std::string>{expected});
    EXPECT_GE(expected.size(), 3500u);
    ASSERT_EQ(error_dialogs().size(), 1u);
    expect_fits_the_screen(error_dialogs()[0]);
}

TEST_F(Transfers, DialogStartsAtZeroOfTheItemsGiven)
{
    struct Case {
        TransferKind kind;
        const char *title;
    };
    for (const Case &c : {Case{TRANSFER_COPY, "Copying files"}, Case{TRANSFER_MOVE, "Moving files"},
                          Case{TRANSFER_TRASH, "Moving to Trash"}}) {
        SCOPED_TRACE(c.title);
        TempDir source("source"), destination("destination");
        for (const char *name : {"one", "two", "three"})
            source.file(name, name);
        show_folder(destination.path);
        start({source / "one", source / "two", source / "three"}, c.kind);

        GtkWidget *dialog = transfer_dialog();
        ASSERT_NE(dialog, nullptr);
        auto *window = GTK_WINDOW(dialog);
        EXPECT_STREQ(gtk_window_get_title(window), c.title);
        EXPECT_TRUE(gtk_window_get_modal(window));
        EXPECT_TRUE(gtk_window_get_destroy_with_parent(window));
        EXPECT_EQ(gtk_window_get_transient_for(window), GTK_WINDOW(b.window));
        EXPECT_TRUE(gtk_widget_get_visible(dialog));
        GtkWidget *cancel =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        ASSERT_NE(cancel, nullptr);
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
        EXPECT_TRUE(gtk_widget_get_sensitive(cancel));
        GtkProgressBar *bar = progress_bar(dialog);
        ASSERT_NE(bar, nullptr);
        EXPECT_STREQ(gtk_progress_bar_get_text(bar), "0 of 3 items processed");
        EXPECT_EQ(gtk_progress_bar_get_fraction(bar), 0.0);
        EXPECT_TRUE(gtk_progress_bar_get_show_text(bar));
        ASSERT_TRUE(finished());
        EXPECT_EQ(status_text(), "");
    }
}

TEST_F(Transfers, EmptyListStartsNothing)
{
    TempDir folder("folder");
    folder.file("seen.txt");
    ASSERT_TRUE(load_and_wait(folder.path, 1));
    gtk_label_set_text(b.status_label, "earlier message");
    gtk_widget_show(GTK_WIDGET(b.status_label));

    start({});
    EXPECT_EQ(row_count(), 1) << "no reload";
    // A job shows its dialog before start_transfer returns; a reload would be queued by now.
    settle();
    EXPECT_EQ(transfer_dialog(), nullptr);
    EXPECT_EQ(status_text(), "earlier message");
    EXPECT_EQ(row_count(), 1);
}

TEST_F(Transfers, SuccessClearsTheStatusAndReloadsWithoutHistory)
{
    TempDir source("source"), destination("destination");
    source.file("new.txt", "n");
    destination.file("old.txt", "o");
    ASSERT_TRUE(load_and_wait(destination.path, 1));
    gtk_label_set_text(b.status_label, failed_status);
    gtk_widget_show(GTK_WIDGET(b.status_label));
    guint history = b.history->len;

    start({source / "new.txt"});
    ASSERT_TRUE(finished());

    EXPECT_EQ(status_text(), "");
    EXPECT_FALSE(status_shown());
    EXPECT_TRUE(wait_rows(2));
    EXPECT_EQ(listed_names().size(), 2u);
    EXPECT_EQ(b.history->len, history);
}

// Across file systems a folder is copied and its source trashed, never
// deleted; a file is copied with its metadata and its source deleted.
TEST_F(Transfers, MoveAcrossFileSystems)
{
    const char *other = g_getenv("KORVANE_OTHER_FS");
    if (other == nullptr)
        GTEST_SKIP() << "needs KORVANE_OTHER_FS, a second file system "
                        "(tests/private_mounts.sh gives it when run as root)";
    TempDir source("source");
    std::string destination = std::string(other) + "/moved";
    ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
    struct stat home_fs, other_fs;
    ASSERT_EQ(stat(source.path.c_str(), &home_fs), 0);
    ASSERT_EQ(stat(destination.c_str(), &other_fs), 0);
    ASSERT_NE(home_fs.st_dev, other_fs.st_dev);

    fill_items(source);
    source.folder("clash/inner");
    ASSERT_EQ(mkdir((destination + "/clash").c_str(), 0755), 0);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (source / "plain.txt").c_str(), old, 0), 0);
    // Only root can give a file away; the owner is what tells the full metadata copy.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(lchown((source / "plain.txt").c_str(), 65534, 65534), 0);
    }
    std::map<std::string, Snapshot> before;
    std::vector<std::string> paths;
    for (const auto &name : item_names) {
        before[name] = snapshot(source / name);
        paths.push_back(source / name);
    }
    paths.push_back(source / "clash");

    run_job(destination, paths, TRANSFER_MOVE);

    for (const auto &name : item_names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(snapshot(destination + "/" + name), before[name]);
        EXPECT_FALSE(exists(source / name));
        bool folder = name == "deep" || name == "empty";
        std::string kept = trashed(source / name);
        if (folder) {
            EXPECT_EQ(snapshot(kept), before[name]) << "a moved folder's source goes to the trash";
        } else {
            EXPECT_EQ(kept, "") << "a moved file's source is deleted";
        }
    }
    struct stat moved;
    ASSERT_EQ(stat((destination + "/plain.txt").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mtime, 1000000000);
    if (root) {
        EXPECT_EQ(moved.st_uid, 65534u);
    }
    EXPECT_TRUE(exists(source / "clash/inner"));
    EXPECT_EQ(trashed(source / "clash"), "");
    EXPECT_EQ(snapshot(destination + "/clash"), (Snapshot{{"", "folder"}}));
    EXPECT_EQ(partials(destination), std::vector<std::string>{});
    auto texts = error_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(g_str_has_prefix(texts[0].c_str(), "\u2068clash\u2069: ")) << texts[0];
    remove_tree(destination);
}

// Run as "--copy-tree SOURCE TARGET", this program only copies; the test
// below kills it mid-file.
int copy_and_exit(const char *source, const char *target)
{
    g_autoptr(GFile) from = g_file_new_for_path(source);
    g_autoptr(GFile) to = g_file_new_for_path(target);
    // Stopped for good after the first part of the bytes, for the test to kill.
    set_copy_seam(
        [](CopyMoment moment, const char *, gpointer) {
            if (moment == CopyMoment::file_bytes)
                for (;;)
                    pause();
        },
        nullptr);
    return copy_tree(from, to, nullptr, nullptr) ? 0 : 1;
}

// A folder moved here takes along its pin and the pins inside it, on one file
// system or across two; a folder whose name only begins alike, and one whose
// move failed, keep theirs.
TEST_F(Transfers, MovingPinnedFoldersTakesTheirPinsAlong)
{
    const char *other = g_getenv("KORVANE_OTHER_FS");
    for (bool across : {false, true}) {
        SCOPED_TRACE(across ? "across file systems" : "on one file system");
        if (across && other == nullptr) {
            GTEST_SKIP() << "needs KORVANE_OTHER_FS, a second file system "
                            "(tests/private_mounts.sh gives it when run as root)";
        }
        TempDir source("source");
        TempDir here("destination");
        std::string destination = across ? std::string(other) + "/pins-moved" : here.path;
        if (across) {
            ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
        }
        source.folder("work/inner");
        source.folder("workshop");
        source.folder("clash");
        ASSERT_EQ(mkdir((destination + "/clash").c_str(), 0755), 0);
        set_pin_list({uri_of(source / "work"), uri_of(source / "work/inner"),
                      uri_of(source / "workshop"), uri_of(source / "clash")});
        ASSERT_TRUE(save_pins());

        run_job(destination, {source / "work", source / "clash"}, TRANSFER_MOVE);
        std::vector<std::string> expected = {uri_of(destination + "/work"),
                                             uri_of(destination + "/work/inner"),
                                             uri_of(source / "workshop"), uri_of(source / "clash")};
        EXPECT_EQ(pins(), expected);
        EXPECT_EQ(pin_file(), lines(expected));
        EXPECT_EQ(place_labels().at(1), "work");
        close_error_dialogs();
        if (across)
            remove_tree(destination);
    }
    set_pin_list({});
    ASSERT_TRUE(save_pins());
    places_changed(b.volume_monitor, nullptr, nullptr);
}

TEST(Killed, CopyLeavesOnlyItsTemporaryFile)
{
    TempDir source("source"), destination("destination");
    sparse_with_data(source / "big.bin", off_t{1} << 30);
    std::string target = destination / "big.bin";
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) copier =
        g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/proc/self/exe", "--copy-tree",
                         (source / "big.bin").c_str(), target.c_str(), nullptr);
    ASSERT_NE(copier, nullptr) << error->message;
    ASSERT_TRUE(pump_until([&] { return size_of(partial_of(destination.path, "big.bin")) > 0; },
                           30000));
    g_subprocess_send_signal(copier, SIGKILL);
    ASSERT_TRUE(g_subprocess_wait(copier, nullptr, nullptr));
    ASSERT_TRUE(g_subprocess_get_if_signaled(copier));

    EXPECT_FALSE(exists(target));
    Snapshot left = snapshot(destination.path);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(partials(destination.path), std::vector<std::string>{});
}

// Closing the main window mid-file: the dialog goes with it, the worker
// finishes the file in hand and starts nothing more, and the process lives
// on until then. The application is run here, without the hold this
// program keeps on it, so that the end of g_application_run shows when the
// process would have exited.
TEST(WindowClosed, JobFinishesItsItemBeforeTheProcessEnds)
{
    TempDir source("source"), destination("destination");
    constexpr off_t big = off_t{128} << 20;
    sparse_with_data(source / "big.bin", big);
    source.file("after.txt", "after");
    // Held mid-file until the window has gone.
    CopyGate gate(CopyMoment::file_bytes, "big.bin");

    struct Run {
        const TempDir *source, *destination;
        CopyGate *gate;
        bool closed;
        bool dialog_gone;
    } run = {&source, &destination, &gate, false, false};

    GApplication *application = G_APPLICATION(test_application());
    // Any other window would keep the application running.
    if (b.window != nullptr)
        gtk_widget_destroy(GTK_WIDGET(b.window));
    b.window = nullptr;
    auto activate = +[](GApplication *activated, gpointer data) {
        auto *state = static_cast<Run *>(data);
        g_autoptr(GFile) folder = g_file_new_for_path(state->destination->path.c_str());
        create_window(GTK_APPLICATION(activated), folder);
        start({*state->source / "big.bin", *state->source / "after.txt"});
        g_timeout_add(2, +[](gpointer polled) -> gboolean {
            auto *copying = static_cast<Run *>(polled);
            if (!copying->gate->reached())
                return G_SOURCE_CONTINUE;
            EXPECT_NE(partial_of(copying->destination->path, "big.bin"), "");
            gtk_widget_destroy(GTK_WIDGET(b.window));
            copying->closed = true;
            copying->dialog_gone = transfer_dialog() == nullptr;
            copying->gate->release();
            return G_SOURCE_REMOVE;
        }, state);
    };
    gulong handler = g_signal_connect(application, "activate", G_CALLBACK(activate), &run);
    guint guard = g_timeout_add_seconds(100, +[](gpointer running) -> gboolean {
        g_application_quit(G_APPLICATION(running));
        return G_SOURCE_REMOVE;
    }, application);

    g_application_release(application);
    g_application_run(application, 0, nullptr);
    g_application_hold(application);
    g_source_remove(guard);
    g_signal_handler_disconnect(application, handler);
    b.window = nullptr; // a later test builds a window of its own

    ASSERT_TRUE(run.closed);
    EXPECT_TRUE(run.dialog_gone);
    EXPECT_EQ(size_of(destination / "big.bin"), big) << "the file in hand is finished";
    EXPECT_FALSE(exists(destination / "after.txt")) << "no item starts after the window closed";
    EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
    EXPECT_TRUE(error_dialogs().empty());
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before the test setup, so that the child process started by the Killed test copies
    // and exits without running any tests.
    if (argc == 4 && strcmp(argv[1], "--copy-tree") == 0)
        return copy_and_exit(argv[2], argv[3]);
    return run_tests(argc, argv);
}
