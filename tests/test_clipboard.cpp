// Cut, Copy and Paste through the desktop clipboard of this program's own
// Xvfb, read back in this process and by xclip, and pasted from xclip.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "browse/listing.h"
#include "browse/views.h"
#include "widgets/file_grid.h"
#include "fixture.h"
#include "fixture_input.h"
#include "fixture_views.h"
#include "ops/commands.h"

namespace {

// The data is a first line with the word "cut" or "copy", then one URI a line, with no line feed
// after the last.
constexpr const char *copied_files = "x-special/gnome-copied-files";
constexpr const char *uri_list = "text/uri-list";

GtkClipboard *clipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// What the clipboard's owner gives for `target`, as this process reads it;
// `length` is -1 when it gives nothing.
std::string clipboard_bytes(const char *target, int *length = nullptr, GdkAtom *type = nullptr)
{
    // The wait runs the main loop, so it works even when this same process owns the clipboard and
    // has to answer its own request.
    GtkSelectionData *data =
        gtk_clipboard_wait_for_contents(clipboard(), gdk_atom_intern(target, FALSE));
    if (data == nullptr) {
        if (length != nullptr)
            *length = -1;
        return "";
    }
    // An empty answer gives length 0 and a refused target gives -1, though both return an empty
    // string. The type is written only when data arrived, so callers set its starting value
    // themselves.
    int n = gtk_selection_data_get_length(data);
    std::string bytes =
        n > 0 ? std::string(reinterpret_cast<const char *>(gtk_selection_data_get_data(data)), n)
              : "";
    if (length != nullptr)
        *length = n;
    if (type != nullptr)
        *type = gtk_selection_data_get_data_type(data);
    gtk_selection_data_free(data);
    return bytes;
}

// Runs a program to its end while the main loop keeps serving the clipboard.
std::string run_reader(const std::vector<const char *> &argv)
{
    std::vector<const char *> args = argv;
    args.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSubprocess) process =
        g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    EXPECT_NE(process, nullptr) << (error ? error->message : "");
    if (process == nullptr)
        return "<no process>";
    struct Result {
        bool done;
        GBytes *out;
    } result = {false, nullptr};
    g_subprocess_communicate_async(
        process, nullptr, nullptr,
        [](GObject *source, GAsyncResult *res, gpointer data) {
            auto *finished = static_cast<Result *>(data);
            g_subprocess_communicate_finish(G_SUBPROCESS(source), res, &finished->out, nullptr,
                                            nullptr);
            finished->done = true;
        },
        &result);
    EXPECT_TRUE(pump_until([&] { return result.done; }, 10000));
    if (!result.done) {
        g_subprocess_force_exit(process);
        pump_until([&] { return result.done; }, 2000);
    }
    std::string out;
    if (result.out != nullptr) {
        gsize size = 0;
        const char *bytes = static_cast<const char *>(g_bytes_get_data(result.out, &size));
        out.assign(bytes != nullptr ? bytes : "", size);
        g_bytes_unref(result.out);
    }
    return out;
}

std::string read_by_xclip(const char *target)
{
    return run_reader({"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

// Run as "--own TARGET FILE", this program owns the clipboard with that one
// target and FILE's bytes until another owner takes it. Unlike xclip, which
// answers every request with its data, it refuses the targets it lacks.
int own_clipboard(const char *target, const char *file)
{
    gtk_init(nullptr, nullptr);
    // The callbacks below capture nothing, as GTK takes plain function pointers, so the data they
    // serve has to be static.
    static std::string payload;
    g_autofree char *content = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file, &content, &length, nullptr))
        return 1;
    payload.assign(content, length);
    GtkTargetEntry entry = {const_cast<gchar *>(target), 0, 0};
    auto get = [](GtkClipboard *, GtkSelectionData *data, guint, gpointer) {
        // The answer's type repeats the requested target, and its format is 8 bits a unit, so the
        // bytes pass unchanged.
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar *>(payload.data()),
                               static_cast<gint>(payload.size()));
    };
    // GTK calls this when another owner takes the clipboard. Leaving the main loop ends the
    // process, which is how Owner::running() notices the loss.
    auto clear = [](GtkClipboard *, gpointer) { gtk_main_quit(); };
    if (!gtk_clipboard_set_with_data(clipboard(), &entry, 1, get, clear, nullptr))
        return 1;
    gtk_main();
    return 0;
}

// Another program owning the clipboard with one target, until the end of
// scope: xclip, or this program run with --own.
struct Owner {
    GSubprocess *process = nullptr;
    std::string target, payload;
    Owner(const TempDir &dir, const char *target_name, const std::string &bytes,
          bool strict = false)
        : target(target_name), payload(bytes)
    {
        dir.file("payload", payload);
        std::string file = dir / "payload";
        g_autoptr(GError) error = nullptr;
        if (strict)
            process = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, &error, "/proc/self/exe", "--own",
                                       target_name, file.c_str(), nullptr);
        else
            process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error, "xclip", "-quiet",
                                       "-selection", "clipboard", "-t", target_name, "-i",
                                       file.c_str(), nullptr);
        EXPECT_NE(process, nullptr) << (error ? error->message : "");
        EXPECT_TRUE(pump_until([&] { return clipboard_bytes(target_name) == payload; }, 10000))
            << "xclip does not own the clipboard";
    }
    ~Owner()
    {
        if (process != nullptr) {
            g_subprocess_force_exit(process);
            g_subprocess_wait(process, nullptr, nullptr);
            g_object_unref(process);
        }
    }
    // Still the owner, asked through the X server: it answers with its payload
    // and has not ended, as xclip does as soon as another owner takes the clipboard.
    bool running()
    {
        return process != nullptr && clipboard_bytes(target.c_str()) == payload &&
               g_subprocess_get_identifier(process) != nullptr;
    }
};

// Pastes and waits for the job to end; returns the title of its dialog, or
// "" when no job started within a second.
std::string paste()
{
    return run_transfer([] { action(nullptr, GINT_TO_POINTER(ACTION_PASTE)); }, 1000, 30000);
}

class Clipboard : public testing::Test {
protected:
    void SetUp() override
    {
        ensure_window();
        close_error_dialogs();
    }
    void TearDown() override
    {
        close_error_dialogs();
        sync_display();
    }
};

TEST_F(Clipboard, CutAndCopyOfferBothFormatsByteForByte)
{
    for (gboolean cut : {gboolean{FALSE}, gboolean{TRUE}}) {
        SCOPED_TRACE(cut ? "cut" : "copy");
        TempDir folder("offer");
        folder.file("A file \xc3\xbc.txt", "a");
        folder.file("b.txt", "b");
        ASSERT_TRUE(load_and_wait(folder.path, 2));
        select_names({"A file \xc3\xbc.txt", "b.txt"});

        action(nullptr, GINT_TO_POINTER(cut ? ACTION_CUT : ACTION_COPY));

        // The URIs keep the order in which the view gives its selection.
        g_autoptr(GPtrArray) selected = selection();
        // Both indexes below rely on exactly two items, so a wrong count has to stop the test
        // here.
        ASSERT_EQ(selected->len, 2u);
        g_autofree char *first = g_file_get_uri(G_FILE(g_ptr_array_index(selected, 0)));
        g_autofree char *second = g_file_get_uri(G_FILE(g_ptr_array_index(selected, 1)));
        // The second string is called b_uri because a plain b would hide the global that the
        // fixtures use.
        std::string a = first, b_uri = second;
        std::string spaced = uri_of(folder / "A file \xc3\xbc.txt");
        EXPECT_TRUE(a == spaced || b_uri == spaced);
        // The space becomes %20 and the two UTF-8 bytes of the accented letter become %C3%BC, so
        // the offer has to carry escaped URIs and not raw names.
        EXPECT_NE(spaced.find("A%20file%20%C3%BC.txt"), std::string::npos) << spaced;
        // For a cut this is "cut", a line feed, the first URI, a line feed and the second URI.
        std::string expected = std::string(cut ? "cut" : "copy") + "\n" + a + "\n" + b_uri;
        int length = 0;
        GdkAtom type = GDK_NONE;
        EXPECT_EQ(clipboard_bytes(copied_files, &length, &type), expected);
        EXPECT_EQ(length, static_cast<int>(expected.size())) << "no trailing LF, no NUL";
        g_autofree char *type_name = gdk_atom_name(type);
        EXPECT_STREQ(type_name, copied_files);

        // In this format each URI ends in CR LF, the last one included, unlike the other format.
        std::string list = a + "\r\n" + b_uri + "\r\n";
        EXPECT_EQ(clipboard_bytes(uri_list), list);
        // The raw bytes were compared above; this reads them again through GTK's own parser, which
        // must find the same two URIs.
        GtkSelectionData *data =
            gtk_clipboard_wait_for_contents(clipboard(), gdk_atom_intern_static_string(uri_list));
        ASSERT_NE(data, nullptr);
        g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
        gtk_selection_data_free(data);
        ASSERT_NE(uris, nullptr);
        ASSERT_EQ(g_strv_length(uris), 2u);
        EXPECT_EQ(uris[0], a);
        EXPECT_EQ(uris[1], b_uri);

        // Another program reads exactly the same.
        EXPECT_EQ(read_by_xclip(copied_files), expected);
        EXPECT_EQ(read_by_xclip(uri_list), list);
        // TARGETS is the standard request for the list of formats an owner offers.
        std::string targets = read_by_xclip("TARGETS");
        EXPECT_NE(targets.find(copied_files), std::string::npos) << targets;
        EXPECT_NE(targets.find(uri_list), std::string::npos) << targets;
    }
}

TEST_F(Clipboard, PastesWhatAnotherProgramOffers)
{
    struct Case {
        const char *label;
        const char *target;
        // @A and @B stand for the URIs of a.txt and b.txt, @P for the path of a.txt.
        const char *payload;
        std::vector<std::string> pasted;
        bool moved;
    };
    const std::vector<Case> cases = {
        {"copy", copied_files, "copy\n@A\n@B", {"a.txt", "b.txt"}, false},
        {"cut", copied_files, "cut\n@A\n@B", {"a.txt", "b.txt"}, true},
        {"first line neither cut nor copy",
         copied_files,
         "link\n@A\n@B",
         {"a.txt", "b.txt"},
         false},
        {"first line Cut is not cut", copied_files, "Cut\n@A", {"a.txt"}, false},
        {"trailing line feed", copied_files, "cut\n@A\n@B\n", {"a.txt", "b.txt"}, true},
        {"plain paths are ignored", copied_files, "copy\n@P\n@B", {"b.txt"}, false},
        {"empty lines are ignored", copied_files, "cut\n\n@A\n\n", {"a.txt"}, true},
        {"only the word", copied_files, "cut", {}, false},
        {"no usable URI", copied_files, "copy\n@P", {}, false},
        {"cut with CR LF line ends", copied_files, "cut\r\n@A\r\n@B\r\n", {"a.txt", "b.txt"}, true},
        {"copy with CR LF, none after the last",
         copied_files,
         "copy\r\n@A\r\n@B",
         {"a.txt", "b.txt"},
         false},
        {"only a URI list", uri_list, "@A\r\n@B\r\n", {"a.txt", "b.txt"}, false},
        {"URI list with LF line ends", uri_list, "@A\n@B\n", {"a.txt", "b.txt"}, false},
        {"URI list with LF, none after the last", uri_list, "@A\n@B", {"a.txt", "b.txt"}, false},
        {"URI list with a plain path", uri_list, "@P\r\n@B\r\n", {"b.txt"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir source("source"), destination("destination"), scratch("scratch");
        source.file("a.txt", "alpha");
        source.file("b.txt", "beta");
        std::string payload = c.payload;
        using Mark = std::pair<std::string, std::string>;
        for (auto [mark, value] : {Mark{"@A", uri_of(source / "a.txt")},
                                   Mark{"@B", uri_of(source / "b.txt")},
                                   Mark{"@P", source / "a.txt"}})
            for (size_t at; (at = payload.find(mark)) != std::string::npos;)
                payload.replace(at, mark.size(), value);
        ASSERT_TRUE(load_and_wait(destination.path, 0));
        // xclip gives its URI list for the copied-files request too.
        Owner owner(scratch, c.target, payload, c.target == uri_list);

        std::string title = paste();

        EXPECT_EQ(title, c.pasted.empty() ? "" : c.moved ? "Moving files" : "Copying files");
        for (const char *name : {"a.txt", "b.txt"}) {
            bool pasted = std::find(c.pasted.begin(), c.pasted.end(), name) != c.pasted.end();
            EXPECT_EQ(exists(destination / name), pasted) << name;
            if (pasted) {
                EXPECT_EQ(file_content(destination / name), name[0] == 'a' ? "alpha" : "beta");
            }
            EXPECT_EQ(exists(source / name), !(pasted && c.moved)) << name;
        }
        EXPECT_TRUE(error_dialogs().empty());
        EXPECT_TRUE(owner.running()) << "a paste leaves the clipboard to its owner";
    }
}

TEST_F(Clipboard, CutThenPasteElsewhereMovesAndKeepsTheClipboard)
{
    TempDir source("source"), destination("destination");
    source.file("one.txt", "1");
    source.folder("two");
    source.file("two/inner.txt", "inner");
    ASSERT_TRUE(load_and_wait(source.path, 2));
    select_names({"one.txt", "two"});
    action(nullptr, GINT_TO_POINTER(ACTION_CUT));
    // The offer is kept from before the paste, to be compared with the clipboard once the files
    // have moved.
    std::string offered = clipboard_bytes(copied_files);
    ASSERT_TRUE(g_str_has_prefix(offered.c_str(), "cut\n")) << offered;

    ASSERT_TRUE(load_and_wait(destination.path, 0));
    EXPECT_EQ(paste(), "Moving files");

    EXPECT_EQ(file_content(destination / "one.txt"), "1");
    EXPECT_EQ(file_content(destination / "two/inner.txt"), "inner");
    EXPECT_FALSE(exists(source / "one.txt"));
    EXPECT_FALSE(exists(source / "two"));
    EXPECT_TRUE(error_dialogs().empty());
    EXPECT_EQ(clipboard_bytes(copied_files), offered);
    // The view still shows the destination, so its listing has to pick up both new entries.
    EXPECT_TRUE(wait_rows(2));
}

TEST_F(Clipboard, CutThenPasteInTheSameFolderOverlaps)
{
    TempDir folder("same");
    folder.file("one.txt", "1");
    folder.file("two.txt", "2");
    ASSERT_TRUE(load_and_wait(folder.path, 2));
    select_names({"one.txt", "two.txt"});
    action(nullptr, GINT_TO_POINTER(ACTION_CUT));
    std::string offered = clipboard_bytes(copied_files);
    std::string log;
    g_autoptr(GPtrArray) selected = selection();
    for (guint i = 0; i < selected->len; i++) {
        g_autofree char *name = g_file_get_basename(G_FILE(g_ptr_array_index(selected, i)));
        log += log_line(name, "Source and destination overlap");
    }
    EXPECT_EQ(log.size(), 2 * log_line("one.txt", "Source and destination overlap").size());

    EXPECT_EQ(paste(), "Moving files");

    EXPECT_EQ(error_texts(), std::vector<std::string>{log});
    EXPECT_STREQ(gtk_label_get_text(b.status_label), "Some items could not be processed.");
    EXPECT_EQ(file_content(folder / "one.txt"), "1");
    EXPECT_EQ(file_content(folder / "two.txt"), "2");
    EXPECT_EQ(clipboard_bytes(copied_files), offered);
    EXPECT_TRUE(wait_rows(2));
}

TEST_F(Clipboard, CopyThenPasteElsewhereCopies)
{
    TempDir source("source"), destination("destination");
    source.file("kept.txt", "kept");
    // The link's target is relative, so a copied link names kept.txt in its new folder.
    source.link("link", "kept.txt");
    ASSERT_TRUE(load_and_wait(source.path, 2));
    select_names({"kept.txt", "link"});
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));

    ASSERT_TRUE(load_and_wait(destination.path, 0));
    EXPECT_EQ(paste(), "Copying files");

    EXPECT_EQ(file_content(destination / "kept.txt"), "kept");
    // Reading the link itself shows that it was copied as a link; its content alone would look the
    // same had the target's bytes been copied.
    g_autofree char *target = g_file_read_link((destination / "link").c_str(), nullptr);
    EXPECT_STREQ(target, "kept.txt");
    EXPECT_EQ(file_content(source / "kept.txt"), "kept");
}

TEST_F(Clipboard, CutOrCopyWithNothingSelectedLeavesTheClipboard)
{
    TempDir folder("nothing"), scratch("scratch");
    folder.file("file.txt", "f");
    ASSERT_TRUE(load_and_wait(folder.path, 1));
    std::string payload = "copy\n" + uri_of("/elsewhere/x");
    Owner owner(scratch, copied_files, payload);
    file_grid_unselect_all(b.grid_view);

    // A command that took the clipboard would have done so before it returned.
    action(nullptr, GINT_TO_POINTER(ACTION_CUT));
    action(nullptr, GINT_TO_POINTER(ACTION_COPY));

    EXPECT_TRUE(owner.running());
    EXPECT_EQ(clipboard_bytes(copied_files), payload);
}

// A root, or a URI whose name GIO decodes to nothing or to a path, has no name
// to be given in the destination: each such item is refused with a line in the
// job's log, and the rest of the paste goes ahead.
TEST_F(Clipboard, ItemsWithoutANameOfTheirOwnAreRefusedInTheLog)
{
    const char *nameless[] = {"file:///", "file:///%2F", "file:///tmp/%2E%2E", "file:///a%2Fb",
                              "file:///a/%2F"};
    for (const char *word : {"copy", "cut"}) {
        SCOPED_TRACE(word);
        TempDir source("source"), destination("destination"), scratch("scratch");
        source.file("a.txt", "alpha");
        std::string payload = std::string(word) + "\n";
        std::string log;
        for (const char *uri : nameless) {
            payload += std::string(uri) + "\n";
            g_autoptr(GFile) file = g_file_new_for_uri(uri);
            g_autofree char *spelled = g_file_get_uri(file);
            log += log_line(spelled, "Has no name of its own to be copied or moved under");
        }
        payload += uri_of(source / "a.txt");
        ASSERT_TRUE(load_and_wait(destination.path, 0));
        Owner owner(scratch, copied_files, payload);

        EXPECT_EQ(paste(), word == std::string("cut") ? "Moving files" : "Copying files");

        EXPECT_EQ(error_texts(), std::vector<std::string>{log});
        EXPECT_STREQ(gtk_label_get_text(b.status_label), "Some items could not be processed.");
        EXPECT_EQ(file_content(destination / "a.txt"), "alpha");
        EXPECT_EQ(exists(source / "a.txt"), word == std::string("copy"));
        EXPECT_TRUE(wait_rows(1));
        close_error_dialogs();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Four arguments are the program's name, "--own", the target and the file. This comes before
    // run_tests(), so the helper process runs no tests and only serves the clipboard.
    if (argc == 4 && strcmp(argv[1], "--own") == 0)
        return own_clipboard(argv[2], argv[3]);
    return run_tests(argc, argv);
}
