// What the pieces of one item's copy share: its cancellable, its log, what
// it keeps besides the bytes, and how its failures are told.
#pragma once

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ops/copy_report.h"

struct Copy {
    GCancellable *cancellable;
    GString *log;      // null: only the first failure is kept
    bool all_metadata; // a move keeps owner, times and every extended attribute
    bool failed;
    bool gone; // a location of the item stopped answering: nothing more is tried
    GError *first; // owned; the first failure, for copy_tree
    // Cleared at the first sign that the kernel cannot do it here, so the
    // files after it do not ask again.
    bool try_clone;
    bool try_range;
    bool try_sendfile;
    ItemBytes *bytes; // null unless the item is one regular file
};

// One owner for a file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

Copy new_copy(GCancellable *cancellable, GString *log, bool all_metadata);

// Logs `error` under `where` (the entry's path from the item's name on) and takes it.
void fail(Copy &copy, const std::string &where, GError *error);
void report_bytes(const Copy &copy, gint64 copied, gint64 size);

// A hidden name next to the target that nobody takes for the finished file.
char *partial_name(const char *name);
void set_exists(GError **error);
// GIO's own words for a failure it also reports, in the user's language.
const char *gio_text(const char *message);
// `format` has two %s: the path shown, then the system's reason.
GError *errno_error(int errsv, const char *format, const char *path);
// An entry that was not what it had been a moment before: swapped under the copy.
GError *changed_error(const char *path);
// Logs an entry of a move's source that stays where it is: it changed after
// its copy, or it appeared after its folder was listed.
void left_in_place(Copy &copy, const std::string &where, bool appeared);

// The mode a copy gets: set-user-ID and set-group-ID mean "run as this
// owner", so they go when the copy's owner or group is not the source's.
mode_t copied_mode(mode_t mode, bool same_owner);
