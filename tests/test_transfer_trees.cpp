// Copying and moving whole folder trees: entries that cannot be copied,
// folder modes, owners and times, set-ID bits, file systems without a
// trash, and the texts of failures. Real files, the real worker; the file
// systems of their own come from tests/private_mounts.sh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "browse/listing.h"
#include "fixture.h"
#include "fixture_copy.h"
#include "ops/transfer.h"
#include "ops/transfer_items.h"

namespace {

// Must equal, letter for letter, the status text the program sets after a job that met failures,
// because a test compares the label with it.
constexpr const char *failed_status = "Some items could not be processed.";

// Goes by the effective user ID. Tests ask it before they add what an ordinary user cannot make or
// read, such as a device node or a folder of mode 0 with a file in it.
bool root() { return geteuid() == 0; }

// What a tree holds, by path relative to its root ("" is the root itself).
// `full` adds owner, group and modification time.
using Snapshot = std::map<std::string, std::string>;

// Flattens a tree into strings, so that one EXPECT_EQ compares two trees and prints both when they
// differ. A file a.txt of mode 0644 that holds "x" becomes the entry "a.txt" with the value "file
// 0644 x"; a folder gives "folder 0755", a symbolic link just "link".
Snapshot snapshot(const std::string &root, bool full = false)
{
    Snapshot out;
    walk_tree(
        root, [&](const std::string &relative, const std::string &path, const struct stat &st) {
            std::string kind;
            if (S_ISDIR(st.st_mode))
                kind = "folder";
            else if (S_ISLNK(st.st_mode))
                kind = "link";
            else if (S_ISREG(st.st_mode))
                kind = "file";
            else
                kind = "special";
            // The mask drops the file type and keeps the permission, sticky and set-ID bits:
            // 0100644 gives " 0644" and 041777 gives " 1777".
            g_autofree char *mode = g_strdup_printf(" %04o", st.st_mode & 07777);
            // A symbolic link's own mode has no meaning on Linux, so it stays out of the
            // comparison.
            if (!S_ISLNK(st.st_mode))
                kind += mode;
            // The type check comes before the read because opening a FIFO for reading would block
            // until a writer turned up.
            if (S_ISREG(st.st_mode)) {
                g_autofree char *content = nullptr;
                gsize length = 0;
                // A failed read leaves content null and length 0, so the entry ends after its
                // mode. Building the string from pointer and length keeps contents with NUL bytes
                // whole.
                g_file_get_contents(path.c_str(), &content, &length, nullptr);
                kind += " " + std::string(content != nullptr ? content : "", length);
            }
            if (full && !S_ISLNK(st.st_mode)) {
                // The nanoseconds are padded to nine digits, so 5 ns reads ".000000005" and cannot
                // be taken for half a second.
                g_autofree char *owner =
                    g_strdup_printf(" %u:%u mtime %lld.%09ld", st.st_uid, st.st_gid,
                                    static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
                kind += owner;
                char value[256] = {};
                // A negative length, as for an attribute that is not there, adds nothing to the
                // entry. An attribute lost in a move therefore shows up as a difference between
                // the two snapshots.
                ssize_t length = lgetxattr(path.c_str(), "user.note", value, sizeof value - 1);
                if (length >= 0)
                    kind += " note=" + std::string(value, length);
            }
            out[relative] = kind;
        });
    return out;
}

std::vector<std::string> lines_of(const std::string &text)
{
    // Text that ends in a newline splits into a last empty part, which is dropped. Sorting makes
    // the comparison independent of the order in which the worker met the entries, so expected
    // lists must be sorted as well.
    std::vector<std::string> lines;
    g_auto(GStrv) parts = g_strsplit(text.c_str(), "\n", -1);
    for (char **part = parts; *part != nullptr; part++)
        if (**part != '\0')
            lines.push_back(*part);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The log's lines, sorted, each cut to the name between the isolates before ": ".
std::vector<std::string> logged_names(const std::string &log)
{
    const std::string first = "\u2068", pop = "\u2069: ";
    std::vector<std::string> names;
    for (const auto &line : lines_of(log)) {
        size_t end = line.find(pop);
        names.push_back(line.rfind(first, 0) == 0 && end != line.npos
                            ? line.substr(first.size(), end - first.size())
                            : line);
    }
    return names;
}

std::string reason_of(const std::string &log, const std::string &name)
{
    for (const auto &line : lines_of(log))
        if (std::string start = "\u2068" + name + "\u2069: "; line.rfind(start, 0) == 0)
            return line.substr(start.size());
    return "";
}

// The one error dialog's text, "" when there is none.
std::string logged()
{
    // Two dialogs fail the test without ending it; the first one's text is still returned, so the
    // checks that follow can print it.
    auto texts = error_texts();
    EXPECT_LE(texts.size(), 1u);
    return texts.empty() ? "" : texts[0];
}

void run_job(const std::string &destination, const std::vector<std::string> &paths,
             gboolean move)
{
    g_autoptr(GFile) folder = g_file_new_for_path(destination.c_str());
    load(folder, FALSE);
    g_autoptr(GPtrArray) files = g_ptr_array_new_with_free_func(g_object_unref);
    for (const auto &path : paths)
        g_ptr_array_add(files, g_file_new_for_path(path.c_str()));
    start_transfer(files, move ? TRANSFER_MOVE : TRANSFER_COPY);
    ASSERT_NE(transfer_dialog(), nullptr);
    ASSERT_TRUE(pump_until([] { return transfer_dialog() == nullptr; }, 120000));
}

void make_fifo(const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }

void make_socket(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un address = {};
    // bind creates the socket's name in the file system, and that name stays after the descriptor
    // is closed, which is what leaves an entry in the tree. The path must be shorter than sun_path
    // so that strcpy also has room for the final NUL.
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(fd);
}

// A folder on the second file system, gone at the end of the scope.
struct OtherFolder {
    std::string path;
    // KORVANE_OTHER_FS must be set before one of these is made, so tests check it first, by
    // NEED_OTHER_FS or by skipping the move pass.
    explicit OtherFolder(const char *name)
    {
        path = std::string(g_getenv("KORVANE_OTHER_FS")) + "/" + name;
        // Clears what an interrupted run may have left under the same name; mkdir would fail on a
        // folder that exists.
        remove_tree(path);
        g_assert(mkdir(path.c_str(), 0755) == 0);
    }
    ~OtherFolder() { remove_tree(path); }
    std::string operator/(const std::string &relative) const { return path + "/" + relative; }
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body:
// inside a helper it would leave the helper while the test ran on. The caller's semicolon ends the
// statement.
#define NEED_OTHER_FS()                                                                   \
    if (g_getenv("KORVANE_OTHER_FS") == nullptr)                                         \
    GTEST_SKIP() << "needs KORVANE_OTHER_FS, a second file system "                      \
                    "(tests/private_mounts.sh gives it when run as root)"

class Trees : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
        gtk_label_set_text(b.status_label, "");
    }
    void TearDown() override
    {
        close_error_dialogs();
        // What the main loop has ready, so that nothing a case set off spills into the next.
        for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); i++) {
        }
    }
};

// Special files among ordinary ones, at the top and deep down: everything
// ordinary arrives, each special file is named in the log, and a move that
// met them keeps its whole source, also where there is no trash.
TEST_F(Trees, EntriesThatCannotBeCopiedAreNamedAndTheRestArrives)
{
    // The same tree goes through both passes. The copy stays with temporary folders; the move
    // starts on the second file system, where a plain rename cannot do the work and the entries
    // have to be copied.
    for (gboolean move : {gboolean{FALSE}, gboolean{TRUE}}) {
        SCOPED_TRACE(move ? "move across file systems" : "copy");
        if (move && g_getenv("KORVANE_OTHER_FS") == nullptr)
            continue;
        TempDir here("trees"), destination("destination");
        // Held by pointer because the folder is wanted in the move pass only; it is removed at the
        // end of each pass.
        std::unique_ptr<OtherFolder> there;
        if (move)
            there = std::make_unique<OtherFolder>("special-source");
        std::string tree = (move ? there->path : here.path) + "/tree";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        std::vector<std::string> specials = {"tree/fifo", "tree/sub/sock", "tree/sub/deeper/fifo2"};
        for (const char *folder : {"sub", "sub/deeper", "sub/deeper/last"})
            ASSERT_EQ(mkdir((tree + "/" + folder).c_str(), 0755), 0);
        // Each file's content is its own relative name, so a file that arrived with another one's
        // bytes would show in the snapshot.
        for (const char *file : {"a.txt", "z.txt", "sub/b.txt", "sub/deeper/c.txt",
                                 "sub/deeper/last/d.txt"})
            ASSERT_TRUE(g_file_set_contents((tree + "/" + file).c_str(), file, -1, nullptr));
        make_fifo(tree + "/fifo");
        make_socket(tree + "/sub/sock");
        make_fifo(tree + "/sub/deeper/fifo2");
        // Even root may be refused a device node, for example in a container, so the node joins
        // the expected names only when mknod succeeded.
        if (root() && mknod((tree + "/sub/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
            specials.push_back("tree/sub/null");
        // logged_names returns sorted names, and the list was written in the order of creation:
        // "tree/sub/sock" stands before "tree/sub/deeper/fifo2" until this sort.
        std::sort(specials.begin(), specials.end());
        Snapshot before = snapshot(tree);

        run_job(destination.path, {tree}, move);

        Snapshot expected = before;
        // The log names entries from the parent of the tree, the snapshot from the tree itself, so
        // "tree/sub/sock" is erased as "sub/sock". Folders stay expected, also those that held a
        // special file.
        for (const auto &special : specials)
            expected.erase(special.substr(strlen("tree/")));
        EXPECT_EQ(snapshot(destination / "tree"), expected);
        // No temporary names may be left in the destination, even though some entries failed.
        EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
        EXPECT_EQ(gtk_label_get_text(b.status_label), std::string(failed_status));
        std::string log = logged();
        EXPECT_EQ(logged_names(log), specials) << log;
        for (const auto &special : specials)
            EXPECT_NE(reason_of(log, special).find("special file"), std::string::npos) << log;
        if (move) {
            EXPECT_EQ(snapshot(tree), before) << "a move that met a failure keeps its source";
        }
        close_error_dialogs();
    }
}

// Run as "--transfer-item SOURCE DESTINATION copy|move", this program does
// one item as the worker does and prints the log.
int transfer_and_print(const char *source, const char *destination, const char *how)
{
    g_autoptr(GFile) from = g_file_new_for_path(source);
    g_autoptr(GFile) into = g_file_new_for_path(destination);
    g_autoptr(GString) log = g_string_new(nullptr);
    TransferKind kind = strcmp(how, "move") == 0 ? TRANSFER_MOVE : TRANSFER_COPY;
    gboolean ok = transfer_item(from, into, kind, nullptr, log);
    fputs(log->str, stdout);
    return ok ? 0 : 1;
}

// Runs one item in a child that permission bits bind: root without the
// capabilities that override them, anyone else as they are.
bool transfer_bound_by_permissions(const std::string &source, const std::string &destination,
                                   const char *how, std::string *log)
{
    std::vector<const char *> argv;
    if (root()) {
        // When root executes a program, its new capabilities are limited by the bounding set. With
        // these two taken out, the child still runs as root, but modes such as 0 deny it reading
        // and searching as they do an ordinary user.
        argv = {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
    }
    // Our own path: in the child, /proc/self/exe would be setpriv.
    g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
    // The vector borrows its pointers from `self` and the caller's strings, which outlive the
    // spawn. As root the command reads: setpriv, its option, "--", this program,
    // "--transfer-item", source, destination, how.
    for (const char *arg : {static_cast<const char *>(self), "--transfer-item", source.c_str(),
                            destination.c_str(), how})
        argv.push_back(arg);
    argv.push_back(nullptr);
    g_autofree char *out = nullptr;
    int status = 0;
    g_autoptr(GError) error = nullptr;
    // The search in PATH is needed for the bare name "setpriv". A child that could not be started
    // is reported as a test failure here, since the false returned would otherwise look like the
    // failed transfer the caller expects.
    if (!g_spawn_sync(nullptr, const_cast<char **>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH,
                      nullptr, nullptr, &out, nullptr, &status, &error)) {
        ADD_FAILURE() << error->message;
        return false;
    }
    *log = out != nullptr ? out : "";
    // True for exit status 0 only; a child ended by a signal counts as failed too.
    return g_spawn_check_wait_status(status, nullptr);
}

// Unreadable files and folders anywhere in a tree: the readable rest is
// copied, each unreadable entry named; a moved tree that met one stays.
TEST_F(Trees, UnreadableEntriesAreNamedAndTheRestArrives)
{
    for (const char *how : {"copy", "move"}) {
        SCOPED_TRACE(how);
        bool move = strcmp(how, "move") == 0;
        if (move && g_getenv("KORVANE_OTHER_FS") == nullptr)
            continue;
        TempDir here("trees"), destination("destination");
        std::unique_ptr<OtherFolder> there;
        if (move)
            there = std::make_unique<OtherFolder>("unreadable-source");
        std::string tree = (move ? there->path : here.path) + "/tree";
        // The empty name comes first and makes the tree folder itself; each later folder follows
        // its parent.
        for (const char *folder : {"", "/open", "/open/inner", "/locked", "/open/shut"})
            ASSERT_EQ(mkdir((tree + folder).c_str(), 0755), 0);
        for (const char *file : {"a.txt", "secret.txt", "open/b.txt", "open/inner/c.txt",
                                 "open/hidden.txt", "locked/inside.txt", "open/shut/x.txt"})
            ASSERT_TRUE(g_file_set_contents((tree + "/" + file).c_str(), file, -1, nullptr));
        // Modes are closed after the files are written, since an ordinary user could not create
        // locked/inside.txt in a folder of mode 0.
        for (const char *closed : {"secret.txt", "open/hidden.txt", "locked", "open/shut"})
            ASSERT_EQ(chmod((tree + "/" + closed).c_str(), 0), 0);
        Snapshot before = snapshot(tree);

        std::string log;
        bool ok = transfer_bound_by_permissions(tree, destination.path, how, &log);

        EXPECT_FALSE(ok);
        // Four names for six missing entries: a folder that cannot be read is named once, and the
        // file inside it has no line of its own. The order is already the sorted one that
        // logged_names gives.
        const std::vector<std::string> unreadable = {"tree/locked", "tree/open/hidden.txt",
                                                     "tree/open/shut", "tree/secret.txt"};
        EXPECT_EQ(logged_names(log), unreadable) << log;
        for (const auto &name : unreadable)
            EXPECT_NE(reason_of(log, name).find("Permission denied"), std::string::npos) << log;
        Snapshot expected = before;
        // For an ordinary user the snapshot could not look into the closed folders, so the names
        // inside them may be absent from it; erasing an absent key does nothing.
        for (const auto &gone : {"secret.txt", "open/hidden.txt", "locked", "locked/inside.txt",
                                 "open/shut", "open/shut/x.txt"})
            expected.erase(gone);
        EXPECT_EQ(snapshot(destination / "tree"), expected);
        EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
        EXPECT_EQ(snapshot(tree), before) << "the source is untouched";
    }
}

// Folders keep their permission bits under a narrow umask, including the
// sticky bit, a read-only folder with contents and, for root, one with none.
// A folder gets its mode only once its contents are in: where permission bits
// bind, a read-only copy could not be filled otherwise.
TEST_F(Trees, FoldersKeepTheirModes)
{
    struct Folder {
        const char *path;
        mode_t mode;
    };
    const std::vector<Folder> folders = {{"tree", 0750},          {"tree/shared", 01777},
                                         {"tree/readonly", 0555}, {"tree/readonly/deep", 0511},
                                         {"tree/group", 02775},   {"tree/private", 0700}};
    enum How { worker_copy, worker_move, bound_copy };
    for (How how : {worker_copy, worker_move, bound_copy}) {
        bool move = how == worker_move;
        SCOPED_TRACE(how == worker_copy  ? "copy"
                     : how == bound_copy ? "copy bound by permissions"
                                         : "move across file systems");
        if (move && g_getenv("KORVANE_OTHER_FS") == nullptr)
            continue;
        std::vector<Folder> made = folders;
        // Only a worker that permission bits do not bind can read a folder of mode 0.
        if (root() && how != bound_copy)
            made.push_back({"tree/closed", 0});
        TempDir source("trees");
        std::unique_ptr<OtherFolder> there;
        if (move)
            there = std::make_unique<OtherFolder>("modes");
        std::string destination = move ? there->path : source / "copies";
        if (!move) {
            ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
        }
        for (const auto &folder : made) {
            ASSERT_EQ(mkdir((source / folder.path).c_str(), 0700), 0);
            ASSERT_TRUE(g_file_set_contents((source / folder.path + "/file.txt").c_str(), "x", -1,
                                            nullptr));
        }
        // Innermost first, so that the outer ones can still be filled.
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
            ASSERT_EQ(chmod((source / folder->path).c_str(), folder->mode), 0);
        Snapshot before = snapshot(source / "tree");

        mode_t previous = umask(077);
        std::string log;
        if (how == bound_copy) {
            EXPECT_TRUE(transfer_bound_by_permissions(source / "tree", destination, "copy", &log));
        } else {
            run_job(destination, {source / "tree"}, move);
            log = logged();
        }
        umask(previous);

        EXPECT_EQ(log, "");
        EXPECT_EQ(snapshot(destination + "/tree"), before);
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
            chmod((destination + "/" + folder->path).c_str(), 0700);
        close_error_dialogs();
    }
}

void set_times(const std::string &path, time_t seconds, long nanoseconds)
{
    // Sets access and modification time alike; the flag makes it act on a symbolic link itself and
    // not on its target.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A moved tree arrives with the owners, times and extended attributes of
// its files and folders, as a single moved file does.
TEST_F(Trees, MovedTreeKeepsOwnersTimesAndAttributes)
{
    NEED_OTHER_FS();
    TempDir source("trees");
    OtherFolder destination("moved");
    std::string tree = source / "tree";
    for (const char *folder : {"", "/sub", "/sub/deeper", "/theirs"})
        ASSERT_EQ(mkdir((tree + folder).c_str(), 0755), 0);
    for (const char *file : {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "theirs/d.txt"})
        ASSERT_TRUE(g_file_set_contents((tree + "/" + file).c_str(), file, -1, nullptr));
    // The lengths 4 and 6 leave out the final NUL. One attribute sits on a file and one on a
    // folder, so both kinds of entry are checked.
    ASSERT_EQ(setxattr((tree + "/sub/b.txt").c_str(), "user.note", "file", 4, 0), 0);
    ASSERT_EQ(setxattr((tree + "/sub").c_str(), "user.note", "folder", 6, 0), 0);
    if (root()) {
        // Owner and group are changed on a folder, on the file in it and on a file in a folder
        // that root still owns, so a mix-up between parent and child would show.
        for (const char *theirs : {"theirs", "theirs/d.txt", "sub/b.txt"})
            ASSERT_EQ(lchown((tree + "/" + theirs).c_str(), 65534, 65534), 0);
    }
    // Folders after their contents, whose changes would move their times.
    int i = 0;
    for (const char *entry : {"a.txt", "sub/b.txt", "sub/deeper/c.txt", "theirs/d.txt",
                              "sub/deeper", "sub", "theirs", ""})
    {
        // Each entry gets a time of its own: a.txt 1000000000.123456789, sub/b.txt one second and
        // one nanosecond more, and the tree itself, last with i = 7, 1000000007.123456796. Times
        // swapped between entries or cut to whole seconds would show. The empty name adds no
        // slash.
        set_times(tree + (entry[0] != '\0' ? "/" : "") + entry, 1000000000 + i, 123456789 + i);
        i++;
    }
    // The full snapshot also records owner, group, modification time and note. Reading the files
    // for it can change access times only, which it does not record.
    Snapshot before = snapshot(tree, true);

    run_job(destination.path, {tree}, TRUE);

    EXPECT_EQ(logged(), "");
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(snapshot(destination / "tree", true), before);
}

// Set-user-ID and set-group-ID bits stay only with the owner and group
// they were given for: a copy owned by someone else loses them, a move that
// keeps the owner keeps them.
TEST_F(Trees, SetIdBitsGoWithAChangeOfOwner)
{
    if (!root())
        GTEST_SKIP() << "only root can give files away";
    // `mode`, `uid` and `gid` describe the source, `expected` the mode that must arrive. Root
    // makes the copies, so a copy belongs to 0:0: 04755 of another user becomes 0755, while 06755
    // of root's own file stays 06755.
    struct Case {
        const char *name;
        bool folder;
        mode_t mode;
        uid_t uid;
        gid_t gid;
        gboolean move;
        mode_t expected;
    };
    const std::vector<Case> cases = {
        {"theirs-setuid", false, 04755, 65534, 65534, FALSE, 0755},
        {"other-group-setgid", false, 02755, 0, 65534, FALSE, 0755},
        {"own-setuid-setgid", false, 06755, 0, 0, FALSE, 06755},
        {"theirs-setgid-folder", true, 02775, 65534, 65534, FALSE, 0775},
        {"own-setgid-folder", true, 02775, 0, 0, FALSE, 02775},
        {"moved-theirs-setuid", false, 04755, 65534, 65534, TRUE, 04755},
        {"moved-theirs-setgid-folder", true, 02775, 65534, 65534, TRUE, 02775},
    };
    const char *other = g_getenv("KORVANE_OTHER_FS");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.move && other == nullptr)
            continue;
        TempDir source("setid"), copies("copies");
        std::string path = source / c.name;
        if (c.folder)
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else
            ASSERT_TRUE(g_file_set_contents(path.c_str(), "#!/bin/sh\n", -1, nullptr));
        ASSERT_EQ(lchown(path.c_str(), c.uid, c.gid), 0);
        // After lchown, because a change of owner can clear the set-ID bits of a file.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::unique_ptr<OtherFolder> there;
        if (c.move)
            there = std::make_unique<OtherFolder>("setid");
        std::string destination = c.move ? there->path : copies.path;

        run_job(destination, {path}, c.move);

        EXPECT_EQ(logged(), "");
        struct stat st;
        ASSERT_EQ(lstat((destination + "/" + c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        // A copy belongs to root, who runs the job; a move brings the source's owner along.
        EXPECT_EQ(st.st_uid, c.move ? c.uid : 0u);
        close_error_dialogs();
    }
}

// Out of a tmpfs, which has no trash: a complete copy takes the source's
// place; one that met any failure leaves the source as it was.
TEST_F(Trees, MoveOutOfAFileSystemWithoutTrash)
{
    NEED_OTHER_FS();
    // Both passes use the same tree except for one FIFO deep inside it, so that single failure
    // decides whether the source goes or stays.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a failure in the copy" : "a complete copy");
        OtherFolder source("no-trash");
        TempDir destination("destination");
        std::string tree = source / "tree";
        for (const char *folder : {"", "/sub", "/sub/deeper", "/empty"})
            ASSERT_EQ(mkdir((tree + folder).c_str(), 0755), 0);
        for (const char *file : {"a.txt", "sub/b.txt", "sub/deeper/c.txt"})
            ASSERT_TRUE(g_file_set_contents((tree + "/" + file).c_str(), file, -1, nullptr));
        ASSERT_EQ(symlink("a.txt", (tree + "/link").c_str()), 0);
        if (failing)
            make_fifo(tree + "/sub/fifo");
        Snapshot before = snapshot(tree);

        run_job(destination.path, {tree}, TRUE);

        std::string log = logged();
        if (failing) {
            EXPECT_EQ(logged_names(log), std::vector<std::string>{"tree/sub/fifo"}) << log;
            EXPECT_EQ(snapshot(tree), before);
        } else {
            EXPECT_EQ(log, "");
            // The complete copy is the loop's first pass, so the failing pass cannot have left a
            // text on the label yet.
            EXPECT_EQ(gtk_label_get_text(b.status_label), std::string());
            EXPECT_FALSE(exists(tree));
            EXPECT_EQ(snapshot(destination / "tree"), before);
        }
        close_error_dialogs();
    }
}

// Failures name the file the user asked for, never its temporary name.
TEST_F(Trees, ErrorsNameTheUsersFile)
{
    NEED_OTHER_FS();
    const char *full = g_getenv("KORVANE_FULL_FS");
    ASSERT_NE(full, nullptr);
    OtherFolder readonly("readonly");
    // An empty read-only tmpfs is laid over the folder, so that creating the destination file
    // fails whatever the permissions say. Mounting takes root.
    ASSERT_EQ(mount("korvane-readonly", readonly.path.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0);
    TempDir source("source");
    source.file("small.txt", "small");
    source.folder("tree/sub");
    source.file("tree/sub/small.txt", "small");
    // 2 << 20 is 2097152 bytes, the file that must not fit on the full file system; small.txt
    // beside it is expected to arrive without a line in the log.
    source.file("tree/sub/big.bin", std::string(2 << 20, 'b'));

    struct Case {
        const char *label;
        std::string destination;
        std::string item;
        std::string logged_name; // the log line's name
        std::string target;      // what the reason must name
    };
    const std::vector<Case> cases = {
        {"read-only file system", readonly.path, "small.txt", "small.txt",
         readonly / "small.txt"},
        {"full file system", full, "tree", "tree/sub/big.bin",
         std::string(full) + "/tree/sub/big.bin"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases are plain copies. The reason must name the final path at the destination, and
        // the temporary marker may appear neither in the log nor in the folder.
        run_job(c.destination, {source / c.item}, FALSE);
        std::string log = logged();
        EXPECT_EQ(logged_names(log), std::vector<std::string>{c.logged_name}) << log;
        EXPECT_NE(reason_of(log, c.logged_name).find(c.target), std::string::npos)
            << log << "should name " << c.target;
        EXPECT_EQ(log.find(PARTIAL_MARKER), std::string::npos) << log;
        EXPECT_EQ(partials(c.destination), std::vector<std::string>{});
        close_error_dialogs();
    }
    // Takes away what did arrive, so that the space is free again for later users of that file
    // system.
    remove_tree(std::string(full) + "/tree");
    // Done before `readonly` goes out of scope, so that its destructor finds the plain folder
    // again. MNT_DETACH takes the mount away even while something still holds it open, such as the
    // window that shows the folder.
    umount2(readonly.path.c_str(), MNT_DETACH);
}

// Whether every extent of the file is shared with another file.
bool shares_extents(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr unsigned count = 32;
    // The extents follow the header in the same block of memory, so the buffer has room for one
    // fiemap and 32 fiemap_extent records after it.
    std::vector<char> buffer(sizeof(struct fiemap) + count * sizeof(struct fiemap_extent));
    auto *map = reinterpret_cast<struct fiemap *>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Has the file written out before it is mapped; fresh data may otherwise have no place on disk
    // yet.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = count;
    // At least one extent is required: the loop below finds nothing wrong with an empty list, so
    // an empty file would pass as shared. A file system that does not know the call gives false.
    bool shared = ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
    for (unsigned i = 0; shared && i < map->fm_mapped_extents; i++)
        shared = (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    close(fd);
    return shared;
}

// Where the file system can share extents, a copy shares them with its
// source instead of writing the bytes again.
TEST_F(Trees, CopiesShareExtentsWhereTheFileSystemCan)
{
    const char *shared = g_getenv("KORVANE_REFLINK_FS");
    if (shared == nullptr)
        GTEST_SKIP() << "needs KORVANE_REFLINK_FS, an XFS of its own "
                        "(tests/private_mounts.sh gives it as root, with mkfs.xfs)";
    std::string source = std::string(shared) + "/source";
    std::string destination = std::string(shared) + "/destination";
    for (const auto &folder : {source, source + "/tree", source + "/tree/sub", destination})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string bytes(1 << 20, 'x');
    // Marks the start of each of the 256 blocks of 4096 bytes with a letter: block 0 gets 'a',
    // block 25 'z', block 26 'a' again and block 255 'v', since 255 % 26 is 21. Neighbouring
    // blocks differ, so blocks in the wrong order fail the content check.
    for (size_t i = 0; i < bytes.size(); i += 4096)
        bytes[i] = static_cast<char>('a' + i / 4096 % 26);
    for (const char *file : {"big.bin", "tree/one.bin", "tree/sub/two.bin"})
        ASSERT_TRUE(g_file_set_contents((source + "/" + file).c_str(), bytes.data(),
                                        static_cast<gssize>(bytes.size()), nullptr));
    sync();
    // Without this the check after the job would prove nothing: the extents must become shared
    // through the copy and not have been so before.
    ASSERT_FALSE(shares_extents(source + "/big.bin"));

    run_job(destination, {source + "/big.bin", source + "/tree"}, FALSE);

    EXPECT_EQ(logged(), "");
    for (const char *file : {"big.bin", "tree/one.bin", "tree/sub/two.bin"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(shares_extents(destination + "/" + file));
        g_autofree char *content = nullptr;
        gsize length = 0;
        ASSERT_TRUE(g_file_get_contents((destination + "/" + file).c_str(), &content, &length,
                                        nullptr));
        EXPECT_EQ(std::string(content, length), bytes);
    }
    // These folders are not temporary ones that clean up after themselves, and a later run's mkdir
    // would fail if they were still there.
    remove_tree(source);
    remove_tree(destination);
}

// Runs `script` under sh as the unprivileged user nobody, in the folder open
// as `folder`: through its descriptor, since the tests' own folders are
// closed to everyone but root. "$1" is `argument`.
void as_nobody(int folder, const char *script, const std::string &argument)
{
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_take_fd(launcher, dup(folder), 3);
    std::string run = std::string("cd /proc/self/fd/3 && ") + script;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) child = g_subprocess_launcher_spawn(
        launcher, &error, "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
        "sh", "-c", run.c_str(), "sh", argument.c_str(), nullptr);
    ASSERT_NE(child, nullptr) << error->message;
    ASSERT_TRUE(g_subprocess_wait_check(child, nullptr, &error)) << error->message;
}

struct ItemRun {
    bool ok;
    std::string log;
};

// One item as the worker does it, on this thread.
ItemRun transfer_here(const std::string &source, const std::string &destination,
                      TransferKind kind = TRANSFER_COPY, GCancellable *cancellable = nullptr)
{
    g_autoptr(GFile) from = g_file_new_for_path(source.c_str());
    g_autoptr(GFile) into = g_file_new_for_path(destination.c_str());
    g_autoptr(GString) log = g_string_new(nullptr);
    bool ok = transfer_item(from, into, kind, cancellable, log);
    return {ok, log->str};
}

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Another user swaps a folder of the copy, or of its source, for a link to a
// folder only root may read, at a moment the copy is held at. Nothing is
// written through the link, nothing is read through it, and the entry is
// named as changed.
TEST_F(Trees, SwapsUnderTheCopyLeadNowhere)
{
    if (!root())
        GTEST_SKIP() << "needs root, to copy as root while another user swaps";
    struct Case {
        const char *label;
        bool source_side; // else the destination's
        CopyMoment moment;
        const char *at;     // the entry the copy is held at
        const char *script; // run as nobody in the folder that holds the swapped entry
        const char *swapped;
        bool vault_file; // the link points at the secret file, else at its folder
    };
    const std::vector<Case> cases = {
        {"destination folder swapped after it was made", false, CopyMoment::folder_made, "tree",
         "mv tree tree.away && ln -s \"$1\" tree", "tree", false},
        {"destination folder swapped once it was open", false, CopyMoment::folder_opened, "tree",
         "mv tree tree.away && ln -s \"$1\" tree", "tree", false},
        {"source subfolder swapped after its folder was listed", true, CopyMoment::folder_listed,
         "tree", "mv sub sub.away && ln -s \"$1\" sub", "tree/sub", false},
        {"source file swapped after its folder was listed", true, CopyMoment::folder_listed,
         "tree", "mv note.txt note.away && ln -s \"$1\" note.txt", "tree/note.txt", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir base("swaps");
        // Only root reads the vault.
        base.folder("vault");
        base.file("vault/secret.txt", "root's secret");
        ASSERT_EQ(chmod((base / "vault").c_str(), 0700), 0);
        // A source tree the other user may write to, and a destination they may write to.
        base.folder("source/tree/sub/deeper");
        for (const char *file : {"note.txt", "sub/a.txt", "sub/deeper/b.txt"})
            base.file(std::string("source/tree/") + file, file);
        base.folder("shared");
        ASSERT_EQ(chmod((base / "shared").c_str(), 0777), 0);
        for (const char *entry : {"", "/sub", "/sub/deeper", "/note.txt", "/sub/a.txt"})
            ASSERT_EQ(lchown((base / "source/tree" + entry).c_str(), 65534, 65534), 0);
        Snapshot vault = snapshot(base / "vault");

        std::string holder = c.source_side ? base / "source/tree" : base / "shared";
        int folder = open(holder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        std::string target = base / "vault" + (c.vault_file ? "/secret.txt" : "");
        CopyGate gate(c.moment, c.at, [&] { as_nobody(folder, c.script, target); }, false);

        ItemRun run = transfer_here(base / "source/tree", base / "shared");
        close(folder);

        EXPECT_TRUE(gate.reached());
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(snapshot(base / "vault"), vault) << "nothing was written into the vault";
        EXPECT_EQ(logged_names(run.log), std::vector<std::string>{c.swapped}) << run.log;
        EXPECT_NE(reason_of(run.log, c.swapped).find("changed during the copy"),
                  std::string::npos)
            << run.log;
        walk_tree(base / "shared", [&](const std::string &relative, const std::string &path,
                                       const struct stat &st) {
            if (S_ISREG(st.st_mode)) {
                EXPECT_NE(file_content(path), "root's secret") << relative;
            }
        });
        // The copy that was renamed away was never finished: it stays closed to others.
        if (!c.source_side) {
            EXPECT_EQ(mode_of(base / "shared/tree.away"), 0700u);
        }
        // The copy of the entry's folder holds nothing of the vault either.
        if (c.source_side) {
            EXPECT_FALSE(exists(base / "shared/tree/sub/secret.txt"));
        }
    }
}

// A private folder's copy is closed to others while it is filled, and stays
// closed when the copy does not end; a file is never open to more than its
// owner before its mode is set.
TEST_F(Trees, PrivateFoldersStayPrivateUntilComplete)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled in the private folder" : "complete");
        TempDir source("private"), destination("destination");
        source.folder("tree/private/inner");
        source.file("tree/private/note.txt", std::string(1 << 20, 'n'));
        source.file("tree/private/inner/later.txt", "later");
        source.file("tree/open.txt", "open");
        ASSERT_EQ(chmod((source / "tree/private").c_str(), 0700), 0);
        ASSERT_EQ(chmod((source / "tree/private/note.txt").c_str(), 0644), 0);
        Snapshot before = snapshot(source / "tree");
        g_autoptr(GCancellable) cancellable = g_cancellable_new();
        std::vector<std::string> seen;
        CopyGate gate(CopyMoment::file_bytes, "tree/private/note.txt", [&] {
            for (const char *folder : {"tree", "tree/private"})
                seen.push_back(std::string(folder) + " " +
                               std::to_string(mode_of(destination / folder)));
            std::vector<std::string> partial = partials(destination / "tree/private");
            seen.push_back(partial.size() == 1
                               ? "partial " + std::to_string(mode_of(
                                                  destination / "tree/private/" + partial[0]))
                               : "no partial");
            if (cancel)
                g_cancellable_cancel(cancellable);
        }, false);

        ItemRun run = transfer_here(source / "tree", destination.path, TRANSFER_COPY, cancellable);

        ASSERT_TRUE(gate.reached());
        EXPECT_EQ(seen, (std::vector<std::string>{"tree " + std::to_string(0700),
                                                  "tree/private " + std::to_string(0700),
                                                  "partial " + std::to_string(0600)}));
        if (cancel) {
            EXPECT_FALSE(run.ok);
            EXPECT_EQ(mode_of(destination / "tree"), 0700u);
            EXPECT_EQ(mode_of(destination / "tree/private"), 0700u);
            EXPECT_FALSE(exists(destination / "tree/private/note.txt"));
            EXPECT_EQ(partials(destination.path), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(run.ok) << run.log;
            EXPECT_EQ(snapshot(destination / "tree"), before);
        }
    }
}

// Out of a file system without trash, a folder that got new entries while it
// was moved keeps them, and the folders that hold them; a file changed after
// its copy stays too. All of them are named; the rest goes.
TEST_F(Trees, MoveLeavesWhatAppearedOrChangedMeanwhile)
{
    NEED_OTHER_FS();
    OtherFolder source("appearing");
    TempDir destination("destination");
    std::string tree = source / "tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    for (int i = 0; i < 5; i++) {
        std::string sub = tree + "/sub" + std::to_string(i);
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        ASSERT_TRUE(g_file_set_contents((sub + "/old.txt").c_str(), "old", -1, nullptr));
    }
    ASSERT_TRUE(g_file_set_contents((tree + "/changed.txt").c_str(), "before", -1, nullptr));
    ASSERT_TRUE(g_file_set_contents((tree + "/kept.txt").c_str(), "kept", -1, nullptr));
    ASSERT_EQ(mkdir((tree + "/gone").c_str(), 0755), 0);
    Snapshot copied = snapshot(tree);
    // Once all of it is copied, before the source goes.
    CopyGate gate(CopyMoment::entry_done, "tree", [&] {
        for (int i = 0; i < 5; i++)
            g_file_set_contents((tree + "/sub" + std::to_string(i) + "/new.txt").c_str(), "new",
                                -1, nullptr);
        g_file_set_contents((tree + "/changed.txt").c_str(), "after", -1, nullptr);
        // Changed in place: the same file, written to after its copy.
        int fd = open((tree + "/sub0/old.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_EQ(write(fd, "er", 2), 2);
        close(fd);
    }, false);

    run_job(destination.path, {tree}, TRUE);

    ASSERT_TRUE(gate.reached());
    EXPECT_EQ(snapshot(destination / "tree"), copied);
    std::string log = logged();
    std::vector<std::string> named = {"tree/changed.txt", "tree/sub0/old.txt"};
    for (int i = 0; i < 5; i++)
        named.push_back("tree/sub" + std::to_string(i) + "/new.txt");
    std::sort(named.begin(), named.end());
    EXPECT_EQ(logged_names(log), named) << log;
    EXPECT_NE(reason_of(log, "tree/sub0/new.txt").find("Added during the move"), std::string::npos)
        << log;
    EXPECT_NE(reason_of(log, "tree/changed.txt").find("Changed during the move"), std::string::npos)
        << log;
    EXPECT_EQ(gtk_label_get_text(b.status_label), std::string(failed_status));
    Snapshot left;
    left[""] = "folder 0755";
    left["changed.txt"] = "file 0644 after";
    left["sub0/old.txt"] = "file 0644 older";
    for (int i = 0; i < 5; i++) {
        left["sub" + std::to_string(i)] = "folder 0755";
        left["sub" + std::to_string(i) + "/new.txt"] = "file 0644 new";
    }
    EXPECT_EQ(snapshot(tree), left);
}

blkcnt_t blocks_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_blocks : -1;
}

// Holes stay holes, whichever way the bytes go: a copy on one file system, a
// move to another, a hole at the end.
TEST_F(Trees, SparseFilesKeepTheirHoles)
{
    struct Case {
        const char *label;
        bool other_fs;
        bool hole_at_end;
    };
    for (const Case &c : {Case{"copy", false, false}, Case{"copy ending in a hole", false, true},
                          Case{"move across file systems", true, false}}) {
        SCOPED_TRACE(c.label);
        if (c.other_fs && g_getenv("KORVANE_OTHER_FS") == nullptr)
            continue;
        TempDir source("sparse");
        std::unique_ptr<OtherFolder> there;
        if (c.other_fs)
            there = std::make_unique<OtherFolder>("sparse");
        std::string destination = c.other_fs ? there->path : source / "copies";
        if (!c.other_fs) {
            ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
        }
        constexpr off_t size = off_t{64} << 20;
        source.folder("tree");
        std::string file = source / "tree/sparse.bin";
        sparse_with_data(file, size);
        if (!c.hole_at_end) {
            int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, "end", 3, size - 3), 3);
            close(fd);
        }
        std::string content = file_content(file);
        blkcnt_t source_blocks = blocks_of(file);
        ASSERT_LT(source_blocks * 512, 1 << 20) << "the source itself is sparse";

        run_job(destination, {source / "tree"}, c.other_fs);

        EXPECT_EQ(logged(), "");
        std::string copy = destination + "/tree/sparse.bin";
        struct stat st;
        ASSERT_EQ(lstat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size);
        EXPECT_LE(st.st_blocks, source_blocks + 64) << "blocks of 512 bytes";
        EXPECT_TRUE(file_content(copy) == content) << "the bytes differ";
        close_error_dialogs();
    }
}

std::string acl_of(const std::string &path)
{
    g_autofree char *out = nullptr;
    int status = 0;
    const char *argv[] = {"getfacl", "--omit-header", "--absolute-names", "--numeric", path.c_str(), nullptr};
    if (!g_spawn_sync(nullptr, const_cast<char **>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, nullptr, &status, nullptr) ||
        !g_spawn_check_wait_status(status, nullptr))
        return "<getfacl failed>";
    return out;
}

void set_acl(const std::string &path, const char *acl, bool folder_default = false)
{
    std::vector<const char *> args = {"setfacl"};
    if (folder_default)
        args.push_back("-d");
    for (const char *arg : {"-m", acl, path.c_str()})
        args.push_back(arg);
    args.push_back(nullptr);
    int status = 0;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char **>(args.data()), nullptr,
                             G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                             &error))
        << error->message;
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "setfacl " << acl << " " << path;
}

// What cp -a keeps: the access lists of files and folders, a folder's
// default list, and the hard links within the item, on a copy and on a move.
TEST_F(Trees, AccessListsAndHardLinksArrive)
{
    g_autofree char *setfacl = g_find_program_in_path("setfacl");
    if (setfacl == nullptr)
        GTEST_SKIP() << "needs setfacl and getfacl (the acl package; tools/setup.sh installs it)";
    for (gboolean move : {gboolean{FALSE}, gboolean{TRUE}}) {
        SCOPED_TRACE(move ? "move across file systems" : "copy");
        if (move && g_getenv("KORVANE_OTHER_FS") == nullptr)
            continue;
        TempDir source("acl");
        std::unique_ptr<OtherFolder> there;
        if (move)
            there = std::make_unique<OtherFolder>("acl");
        std::string destination = move ? there->path : source / "copies";
        if (!move) {
            ASSERT_EQ(mkdir(destination.c_str(), 0755), 0);
        }
        source.folder("tree/shared/deeper");
        source.file("tree/listed.txt", "listed");
        source.file("tree/one.txt", "linked");
        ASSERT_EQ(link((source / "tree/one.txt").c_str(), (source / "tree/shared/two.txt").c_str()),
                  0);
        ASSERT_EQ(link((source / "tree/one.txt").c_str(),
                       (source / "tree/shared/deeper/three.txt").c_str()),
                  0);
        set_acl(source / "tree/listed.txt", "u:65534:rw-,g:65534:r--");
        set_acl(source / "tree/shared", "u:65534:rwx");
        set_acl(source / "tree/shared", "u:65534:r-x", true);
        std::map<std::string, std::string> acls;
        for (const char *entry : {"tree/listed.txt", "tree/shared", "tree/one.txt"})
            acls[entry] = acl_of(source / entry);
        ASSERT_NE(acls["tree/shared"].find("default:user:65534:r-x"), std::string::npos)
            << acls["tree/shared"];

        run_job(destination, {source / "tree"}, move);

        EXPECT_EQ(logged(), "");
        for (const auto &[entry, acl] : acls) {
            std::string copy = destination + "/" + entry;
            // getfacl names the file in its first line.
            EXPECT_EQ(acl_of(copy).substr(acl_of(copy).find('\n')), acl.substr(acl.find('\n')))
                << entry;
        }
        struct stat one, two, three;
        ASSERT_EQ(lstat((destination + "/tree/one.txt").c_str(), &one), 0);
        ASSERT_EQ(lstat((destination + "/tree/shared/two.txt").c_str(), &two), 0);
        ASSERT_EQ(lstat((destination + "/tree/shared/deeper/three.txt").c_str(), &three), 0);
        EXPECT_EQ(one.st_ino, two.st_ino);
        EXPECT_EQ(one.st_ino, three.st_ino);
        EXPECT_EQ(one.st_nlink, 3u);
        EXPECT_EQ(file_content(destination + "/tree/shared/two.txt"), "linked");
        close_error_dialogs();
    }
}

// A move across file systems killed at any moment: every file is whole in
// one place at least, and none is cut off under its own name.
TEST_F(Trees, KilledMoveLeavesEveryFileWholeSomewhere)
{
    NEED_OTHER_FS();
    for (const KilledMoveMoment &c : killed_move_moments()) {
        SCOPED_TRACE(c.label);
        OtherFolder source("killed");
        TempDir destination("destination");
        std::string tree = source / "tree";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
        for (const char *file : {"a.txt", "z.txt", "sub/b.txt"})
            ASSERT_TRUE(g_file_set_contents((tree + "/" + file).c_str(), file, -1, nullptr));
        sparse_with_data(tree + "/sub/big.bin", off_t{16} << 20);
        Snapshot before = snapshot(tree);

        g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
        std::string moment = std::to_string(static_cast<int>(c.moment));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GSubprocess) mover = g_subprocess_new(
            G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, self, "--move-until-killed", moment.c_str(),
            c.where, tree.c_str(), destination.path.c_str(), nullptr);
        ASSERT_NE(mover, nullptr) << error->message;
        char line[16] = {};
        GInputStream *out = g_subprocess_get_stdout_pipe(mover);
        gsize got = 0;
        g_input_stream_read_all(out, line, 5, &got, nullptr, nullptr);
        ASSERT_STREQ(line, "held\n") << "the move ended before the moment";
        g_subprocess_force_exit(mover);
        ASSERT_TRUE(g_subprocess_wait(mover, nullptr, nullptr));

        Snapshot there = snapshot(destination / "tree");
        Snapshot here = snapshot(tree);
        for (const auto &[relative, kind] : before) {
            if (kind.rfind("file", 0) != 0)
                continue;
            SCOPED_TRACE(relative);
            bool copied = there.count(relative) != 0;
            if (copied) {
                EXPECT_EQ(there[relative], kind) << "a file cut off";
            }
            if (!copied) {
                EXPECT_EQ(here[relative], kind) << "whole nowhere";
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--transfer-item") == 0)
        return transfer_and_print(argv[2], argv[3], argv[4]);
    if (argc == 6 && strcmp(argv[1], "--move-until-killed") == 0)
        return move_until_killed(argv[2], argv[3], argv[4], argv[5]);
    return run_tests(argc, argv);
}
