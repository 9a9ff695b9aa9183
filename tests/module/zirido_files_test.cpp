// End-to-end tests of the command line's files and streams: where the output goes for
// each kind of path, standard input and output, the output's format, inputs that end
// early or hold no frames, side files, messages and faults on disk.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Quoted(const std::string& path) { return std::string(1, '\'') + path + '\''; }

struct PipedResult {
    int status = -1;  // -1: killed by a signal
    std::string out, err;
};

// Runs the program with `input` written into a pipe on its standard input and its
// standard output read from a pipe; `fileSizeLimit` > 0 sets RLIMIT_FSIZE in the child.
PipedResult RunPiped(const std::vector<std::string>& args, const std::string& input,
                     const std::string& cacheDir, rlim_t fileSizeLimit = 0) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        setenv("XDG_CACHE_HOME", cacheDir.c_str(), 1);
        setenv("XDG_DATA_HOME", (cacheDir + "/zirido/data").c_str(), 1);
        if (fileSizeLimit > 0) {
            // SIGXFSZ keeps its default: the program must not be killed by the limit.
            rlimit lim{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        std::vector<char*> argv{const_cast<char*>(ZiridoProgram().c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZiridoProgram().c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    std::thread feeder([&] {
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(in[1]);
    });
    PipedResult r;
    std::thread errReader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, n);
    });
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
    feeder.join();
    errReader.join();
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The frames, rate and channels libsndfile finds in `bytes` (frames -1: unreadable).
struct Shape {
    int64_t frames = -1;
    int channels = 0, format = 0;
};
Shape ShapeOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Shape s;
    if (!f) return s;
    s.frames = info.frames;
    s.channels = info.channels;
    s.format = info.format;
    if (info.frames == SF_COUNT_MAX) {  // a FLAC that does not state its length
        std::vector<float> buf(4096 * static_cast<size_t>(info.channels));
        s.frames = 0;
        for (sf_count_t n; (n = sf_readf_float(f, buf.data(), 4096)) > 0;) s.frames += n;
    }
    sf_close(f);
    return s;
}

int open_devnull() { return open("/dev/null", O_RDWR); }

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// A noisy mono fixture and a noise print captured from its lead-in, shared by the tests.
class FilesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        in = Path("in.wav");
        print = Path("print.dat");
        WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                   NoisyTones(44100, 1, Frames, 8192, 0.05f));
        RunResult cap = Run({"capture", in, "--end", "0.18", "--noiseprint", print, "-q"});
        ASSERT_EQ(cap.status, 0) << cap.err;
    }

    // Cleans `input` into `output` with the shared print.
    RunResult Clean(const std::string& input, const std::string& output,
                    std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"clean", input, output, "--noiseprint", print};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }

    // The file-to-file result that every other way of writing must match byte for byte.
    std::string Reference(const std::string& input, std::vector<std::string> extra = {}) {
        std::string out = Path("reference");  // no extension: the input's container
        extra.push_back("-q");
        RunResult r = Clean(input, out, extra);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string bytes = Slurp(out);
        fs::remove(out);
        return bytes;
    }

    static constexpr int64_t Frames = 44100 + 777;
    std::string in, print;
};

// Every kind of output path: a file is replaced through a temporary file; a link keeps
// its place and its target is replaced (in another directory, or created when dangling);
// a FIFO and a device are written directly and stay what they are; '-' is standard
// output; a directory or a socket is never replaced.
TEST_F(FilesTest, OutputsByKind) {
    const std::string expected = Reference(in);
    ASSERT_GT(expected.size(), 44u);

    // A regular file: replaced by a new file (a new inode), nothing left beside it.
    std::string out = Path("out.wav");
    WriteBytes(out, "old contents");
    struct stat before {};
    ASSERT_EQ(stat(out.c_str(), &before), 0);
    ASSERT_EQ(Clean(in, out, {"-q"}).status, 0);
    struct stat after {};
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(Slurp(out) == expected);

    // A file with another name (a hard link) is rewritten where it is, so that both names
    // see the result; a replaced file keeps its owner and group where the user may give
    // them (root), and its permissions.
    const bool root = geteuid() == 0;
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "hard link" : "owned by another user");
        const std::string other = Path("other-name.wav");
        WriteBytes(out, "old contents");
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write);
        if (linked) fs::create_hard_link(out, other);
        if (root) {
            ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(stat(out.c_str(), &before), 0);
        RunResult r = Clean(in, out, {"-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat(out.c_str(), &after), 0);
        EXPECT_TRUE(Slurp(out) == expected);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        if (root) {
            EXPECT_EQ(after.st_uid, 65534u);
            EXPECT_EQ(after.st_gid, 65534u);
        }
        if (linked) {
            EXPECT_EQ(before.st_ino, after.st_ino);
            EXPECT_TRUE(Slurp(other) == expected);
            fs::remove(other);
        }
    }

    // Links: into another directory, to an existing file or to none yet.
    fs::create_directory(Path("elsewhere"));
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "link to a file" : "dangling link");
        std::string target = Path("elsewhere/target.wav"), link = Path("link.wav");
        fs::remove(target);
        fs::remove(link);
        if (existing) WriteBytes(target, "old");
        fs::create_symlink("elsewhere/target.wav", link);
        RunResult r = Clean(in, link, {"-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(Slurp(target) == expected);
        std::vector<std::string> there;
        for (const auto& e : fs::directory_iterator(Path("elsewhere")))
            there.push_back(e.path().filename());
        EXPECT_EQ(there, std::vector<std::string>{"target.wav"});
    }

    // A FIFO with a reader: the bytes come through, the FIFO stays a FIFO.
    std::string fifo = Path("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = Slurp(fifo); });
    RunResult r = Clean(in, fifo, {"-q"});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(received == expected);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A character device.
    r = Clean(in, "/dev/null", {"-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Standard output: a file it was redirected to, and a pipe.
    r = Run({"clean", in, "-", "--noiseprint", print, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected);
    PipedResult p = RunPiped({"clean", in, "-", "--noiseprint", print, "-q"}, "", dir);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(p.out == expected);

    // A link to the system's link of a descriptor, as /dev/stdout is: the output goes to
    // the descriptor (a pipe, or the file it was redirected to) and the link stays.
    std::string fdLink = Path("stdout");
    fs::create_symlink("/proc/self/fd/1", fdLink);
    p = RunPiped({"clean", in, fdLink, "--noiseprint", print, "-q"}, "", dir);
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(p.out == expected);
    r = Run({"clean", in, fdLink, "--noiseprint", print, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected);
    EXPECT_TRUE(fs::is_symlink(fdLink));

    // Never replaced: a directory, a socket.
    std::string sock = Path("sock");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const std::string& bad : {Path("elsewhere"), sock}) {
        SCOPED_TRACE(bad);
        r = Clean(in, bad, {"-q"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "cannot write " + Quoted(bad))) << r.err;
    }
    ASSERT_EQ(lstat(sock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_TRUE(fs::is_directory(Path("elsewhere")));
    close(s);
    EXPECT_EQ(Others({"in.wav", "print.dat", "print.dat.info", "out.wav", "elsewhere", "link.wav",
                      "fifo.wav", "sock", "stdout", "zirido"}),
              std::vector<std::string>{});
}

// '-' in and out through pipes: any format libsndfile reads arrives whole, and a header
// written before the samples states the right lengths in each container, so the bytes
// equal those of a file written with seeks. Then through a real pipeline into sox.
TEST_F(FilesTest, StandardInputAndOutputThroughPipes) {
    const std::string wav = Slurp(in);
    struct Case {
        const char* input;  // fixture name
        int format;
        int channels;
        const char* type;  // --type of the output
    } cases[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "wav"},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "aiff"},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "au"},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "caf"},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, "wav"},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, "wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.type);
        std::string input = Path(c.input);
        if (std::string(c.input) != "in.wav")
            WriteAudio(input, 44100, c.channels, c.format,
                       NoisyTones(44100, c.channels, Frames, 0, 0.05f));
        const std::string expected = Reference(input, {"--type", c.type});
        PipedResult p = RunPiped({"clean", "-", "-", "--type", c.type, "--noiseprint", print, "-q"},
                                 Slurp(input), dir);
        ASSERT_EQ(p.status, 0) << p.err;
        std::string back = Path(std::string("back.") + c.type);
        std::string ref = Path(std::string("ref.") + c.type);
        WriteBytes(back, p.out);
        WriteBytes(ref, expected);
        Shape s = ShapeOf(back);
        EXPECT_EQ(s.frames, Frames);
        EXPECT_EQ(s.channels, c.channels);
        Audio a = ReadAudio(back), b = ReadAudio(ref);
        EXPECT_TRUE(a.s == b.s && a.f == b.f);
        // Integer samples: the very bytes (a float WAV's file copy has a peak chunk that a
        // header written first cannot have).
        if ((c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
            EXPECT_TRUE(p.out == expected);
        }
    }

    // The pipeline users write: cat | zirido clean - - | sox -t wav - ...
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    std::string soxOut = Path("sox.wav");
    std::string cmd = "cat '" + in + "' | XDG_CACHE_HOME='" + dir + "' XDG_DATA_HOME='" + dir +
                      "/.data' '" + ZiridoProgram() + "' clean - - --noiseprint '" + print +
                      "' -q | sox -t wav - '" + soxOut + "' 2>'" + Path("sox.err") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(Path("sox.err"));
    EXPECT_EQ(ShapeOf(soxOut).frames, Frames);
    EXPECT_EQ(Slurp(Path("sox.err")), "");  // no complaint about the header's lengths
}

// The input is never the output unless --in-place is given, however it is named.
TEST_F(FilesTest, InputIsNeverReplacedWithoutInPlace) {
    const std::string original = Slurp(in);
    fs::create_directory(Path("sub"));
    fs::create_symlink("../in.wav", Path("sub/link.wav"));
    struct Case {
        std::string input, output, stdinFile;
    } cases[] = {
        {in, in, ""},
        {Path("sub/link.wav"), in, ""},
        {in, Path("sub/link.wav"), ""},
        {"-", in, in},
        {Path("./in.wav"), Path("sub/../in.wav"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        RunResult r = Run({"clean", c.input, c.output, "--noiseprint", print, "-q"}, c.stdinFile);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "--in-place")) << r.err;
        EXPECT_TRUE(Slurp(in) == original);
    }

    // With --in-place: replaced atomically (a new inode, a link stays a link), nothing left.
    const std::string expected = Reference(in);
    RunResult r = Clean(Path("sub/link.wav"), Path("sub/link.wav"), {"--in-place", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("sub/link.wav")));
    EXPECT_TRUE(Slurp(in) == expected);
    EXPECT_EQ(Others({"in.wav", "print.dat", "print.dat.info", "sub", "zirido"}),
              std::vector<std::string>{});
}

// No run writes over another of its files: a print, a settings record, a picture or an
// output that is the input, the print or another written file is a bad command line
// (status 1) and nothing is written; print reset leaves a file that is not a print.
TEST_F(FilesTest, NoRunWritesOverAnotherOfItsFiles) {
    const std::string original = Slurp(in), room = Path("room.dat"), out = Path("out.wav");
    fs::copy_file(print, room);
    const std::string roomBytes = Slurp(room);
    fs::create_directory(Path("sub"));
    fs::create_symlink("../in.wav", Path("sub/link.wav"));
    // Pictures are named .png: links of that name lead to the print and the input.
    fs::create_symlink("room.dat", Path("room.png"));
    fs::create_symlink("in.wav", Path("in.png"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"capture", in, "--end", "0.1", "--noiseprint", in}, "the noise print"},
        {{"capture", in, "--end", "0.1", "--noiseprint", Path("sub/link.wav")}, "the noise print"},
        {{"capture", in, "--end", "0.1", "--noiseprint", room, "--save-settings", in},
         "--save-settings"},
        {{"clean", in, out, "--noiseprint", room, "--save-settings", in}, "--save-settings"},
        {{"clean", in, out, "--noiseprint", room, "--save-settings", out}, "--save-settings"},
        {{"clean", in, room, "--noiseprint", room}, "the output"},
        {{"clean", in, out, "--noiseprint", room, "--plot", Path("room.png")}, "--plot"},
        {{"clean", in, out, "--noiseprint", room, "--plot", Path("sub/../in.png")}, "--plot"},
        {{"clean", in, out, "--noiseprint", room, "--save-settings", room + ".info"},
         "--save-settings"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(Slurp(in) == original);
        EXPECT_TRUE(Slurp(room) == roomBytes);
        EXPECT_FALSE(fs::exists(out));
    }
    RunResult r = Run({"print", "reset", "--noiseprint", in});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "is not a noise print")) << r.err;
    EXPECT_TRUE(Slurp(in) == original);
    r = Run({"print", "reset", "--noiseprint", room});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(room));
}

// Temporary outputs that a killed run left beside an output are removed by the next run
// that writes there; those of a run still going are not. A failed print leaves no
// private directory in TMPDIR.
TEST_F(FilesTest, LeftoversOfKilledRunsAreRemoved) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = Path(".out.wav.zirido-" + std::to_string(gone) + ".AbCdEf");
    const std::string live = Path(".out.wav.zirido-" + std::to_string(getpid()) + ".AbCdEf");
    for (const auto& name : {stale, live}) std::ofstream(name) << "partial";
    const RunResult r = Clean(in, Path("out.wav"), {"-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));

    const std::string tmp = Path("tmp");
    fs::create_directory(tmp);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"print", "--noiseprint", tmp},
          std::vector<std::string>{"print", "--noiseprint", in, "--plot", Path("p.png")},
          std::vector<std::string>{"clean", in, Path("o.wav"), "--noiseprint", tmp}}) {
        const RunResult failed = Run(args, {}, {"TMPDIR=" + tmp});
        EXPECT_NE(failed.status, 0);
        EXPECT_TRUE(fs::is_empty(tmp)) << args[0] << " left something in TMPDIR";
    }
}

// The output's container and sample format: chosen by --type, --bits and --float, else
// by the output's name and the input's samples; a compressed input becomes 16-bit PCM.
// Choices that cannot be met are bad command lines naming the options.
TEST_F(FilesTest, OutputFormatChoices) {
    WriteAudio(Path("float.wav"), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(44100, 1, Frames, 0, 0.05f));
    WriteAudio(Path("in.ogg"), 44100, 1, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
               NoisyTones(44100, 1, Frames, 0, 0.05f));
    // libsndfile writes MP3 when it is built with an encoder; the test uses one if so.
    SF_INFO probe{};
    probe.samplerate = 44100;
    probe.channels = 1;
    probe.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const bool mp3 = sf_format_check(&probe) != 0;
    if (mp3)
        WriteAudio(Path("in.mp3"), 44100, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                   NoisyTones(44100, 1, Frames, 0, 0.05f));
    struct Case {
        const char* input;
        const char* output;
        std::vector<std::string> options;
        int format;
    } cases[] = {
        {"in.wav", "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"in.wav", "o.wav", {"--bits", "24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"in.wav", "o.wav", {"--float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"float.wav", "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"float.wav", "o.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"float.wav", "o.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"in.wav", "o.data", {"--type", "aiff"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in.wav", "o.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"in.ogg", "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"in.ogg", "o.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.ogg", "o.wav", {"--float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"in.mp3", "o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"in.mp3", "o.aiff", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    };
    for (const auto& c : cases) {
        if (!mp3 && std::string(c.input) == "in.mp3") continue;
        std::string shown = std::string(c.input) + " -> " + c.output;
        for (const auto& o : c.options) shown += " " + o;
        SCOPED_TRACE(shown);
        RunResult r = Clean(Path(c.input), Path(c.output), [&] {
            auto v = c.options;
            v.push_back("-q");
            return v;
        }());
        ASSERT_EQ(r.status, 0) << r.err;
        Shape s = ShapeOf(Path(c.output));
        EXPECT_EQ(s.format, c.format);
        // Lossy codecs may pad or trim a few hundred frames at the ends.
        EXPECT_NEAR(static_cast<double>(s.frames), static_cast<double>(Frames), 2000.0);
        fs::remove(Path(c.output));
    }

    struct Bad {
        std::vector<std::string> options;
        const char* output;
        const char* message;
    } bad[] = {
        {{"--bits", "24"}, "o.ogg", "--bits 24"},
        {{"--float"}, "o.flac", "--float"},
        {{"--float", "--bits", "16"}, "o.wav", "--float and --bits 16"},
        {{"--bits", "20"}, "o.wav", "--bits"},
        {{"--type", "mod"}, "o.wav", "--type"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.message);
        auto options = b.options;
        options.push_back("-q");
        RunResult r = Clean(in, Path(b.output), options);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, b.message)) << r.err;
        EXPECT_FALSE(fs::exists(Path(b.output)));
    }

    // A container that cannot hold the input's rate or channels is the same mistake,
    // whichever of the two it is, in the program's words.
    WriteAudio(Path("r7k.wav"), 7000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(7000, 1, 7000, 0, 0.05f));
    WriteAudio(Path("c9.wav"), 44100, 9, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 9, 5000, 0, 0.05f));
    const struct {
        const char *input, *output, *message;
    } cannotHold[] = {
        {"r7k.wav", "o.opus", "cannot write opus output at 7000 Hz with 1 channel:"},
        {"r7k.wav", "o.mp3", "cannot write mp3 output at 7000 Hz"},
        {"c9.wav", "o.flac", "cannot write flac output at 44100 Hz with 9 channels:"},
    };
    for (const auto& c : cannotHold) {
        SCOPED_TRACE(c.message);
        RunResult r = Clean(Path(c.input), Path(c.output), {"-q"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(Contains(r.err, "Error :")) << r.err;
        EXPECT_FALSE(fs::exists(Path(c.output)));
    }
}

// Inputs that end before the length their header promises are cleaned as far as they
// go, with a warning naming the file and both lengths and status 3, in every format;
// --strict makes them an error that leaves no output. Inputs without frames give
// outputs that readers open.
TEST_F(FilesTest, InputsThatEndEarlyOrHoldNothing) {
    const std::string wav = Slurp(in);
    // WAV: the data chunk promises twice what follows.
    std::string longWav = wav;
    uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, longWav.data() + 40, 4);
    ASSERT_EQ(dataBytes, Frames * 2);
    uint32_t doubled = dataBytes * 2;
    std::memcpy(longWav.data() + 40, &doubled, 4);
    WriteBytes(Path("long.wav"), longWav);
    // AIFF and FLAC: cut at two thirds.
    for (const char* name : {"cut.aiff", "cut.flac"}) {
        int major = std::string(name) == "cut.aiff" ? SF_FORMAT_AIFF : SF_FORMAT_FLAC;
        WriteAudio(Path("whole"), 44100, 1, major | SF_FORMAT_PCM_16,
                   NoisyTones(44100, 1, Frames, 0, 0.05f));
        std::string bytes = Slurp(Path("whole"));
        WriteBytes(Path(name), bytes.substr(0, bytes.size() * 2 / 3));
        fs::remove(Path("whole"));
    }
    struct Case {
        const char* input;
        int64_t promised;
        int64_t leastRead, mostRead;
    } cases[] = {
        {"long.wav", 2 * Frames, Frames, Frames},
        {"cut.aiff", Frames, Frames / 2, Frames * 3 / 4},
        {"cut.flac", Frames, Frames / 3, Frames * 3 / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string out = Path("out.wav");
        RunResult r = Clean(Path(c.input), out);
        EXPECT_EQ(r.status, 3) << r.err;
        Shape s = ShapeOf(out);
        EXPECT_GE(s.frames, c.leastRead);
        EXPECT_LE(s.frames, c.mostRead);
        EXPECT_TRUE(Contains(r.err, Quoted(Path(c.input)) + " ends early")) << r.err;
        EXPECT_TRUE(Contains(
            r.err, std::to_string(s.frames) + " of the " + std::to_string(c.promised) + " frames"))
            << r.err;
        fs::remove(out);

        r = Clean(Path(c.input), out, {"--strict"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, "ends early")) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }

    // No frames at all: an output of the same container that libsndfile (and sox) opens.
    for (int major : {SF_FORMAT_WAV, SF_FORMAT_AIFF, SF_FORMAT_FLAC}) {
        SCOPED_TRACE(major);
        std::string ext = major == SF_FORMAT_WAV    ? "wav"
                          : major == SF_FORMAT_AIFF ? "aiff"
                                                    : "flac";
        std::string empty = Path("empty." + ext), out = Path("out." + ext);
        if (major == SF_FORMAT_FLAC) {
            // libsndfile writes no FLAC without samples; a stream info block that states
            // 0 samples (as streaming encoders leave it: length unknown) stands in.
            unsigned char flac[42] = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0};
            const unsigned char info[] = {0x0A, 0xC4, 0x40, 0xF0, 0, 0, 0, 0};  // 44100, 1, 16
            std::memcpy(flac + 18, info, sizeof info);
            WriteBytes(empty, std::string(reinterpret_cast<char*>(flac), sizeof flac));
        } else {
            WriteAudio(empty, 44100, 1, major | SF_FORMAT_PCM_16, {});
        }
        RunResult r = Clean(empty, out, {"-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ShapeOf(out).frames, 0);
        PipedResult p = RunPiped({"clean", "-", "-", "--type", ext, "--noiseprint", print, "-q"},
                                 Slurp(empty), dir);
        ASSERT_EQ(p.status, 0) << p.err;
        WriteBytes(Path("piped." + ext), p.out);
        EXPECT_EQ(ShapeOf(Path("piped." + ext)).frames, 0);
        if (HaveSox()) {
            for (const std::string& f : {out, Path("piped." + ext)}) {
                std::string cmd = "sox '" + f + "' -n stat 2>/dev/null";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << f;
            }
        }
    }
}

// Messages name the file and say what is wrong with it, for each kind of bad input.
TEST_F(FilesTest, MessagesNameTheFileAndTheFault) {
    std::string rate0 = Slurp(in);
    std::memset(rate0.data() + 24, 0, 4);
    WriteBytes(Path("rate0.wav"), rate0);
    WriteBytes(Path("empty.wav"), "");
    WriteBytes(Path("text.wav"), "just some words\n");
    fs::create_directory(Path("folder.wav"));
    struct Case {
        std::string input, stdinFile;
        const char* message;
    } cases[] = {
        {Path("rate0.wav"), "", "has a sample rate of 0"},
        {Path("empty.wav"), "", "is empty"},
        {"/dev/null", "", "is empty"},
        {"-", "", "standard input: it is empty"},
        {Path("text.wav"), "", "is not a sound file libsndfile can read"},
        {"-", Path("text.wav"), "standard input: it is not a sound file"},
        {Path("folder.wav"), "", "is a directory"},
        {Path("missing.wav"), "", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r =
            Run({"clean", c.input, Path("out.wav"), "--noiseprint", print, "-q"}, c.stdinFile);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        if (c.input != "-") {
            EXPECT_TRUE(Contains(r.err, Quoted(c.input))) << r.err;
        }
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }

    // A FIFO as input is read like standard input.
    std::string fifo = Path("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::thread writer([&] { WriteBytes(fifo, Slurp(in)); });
    RunResult r = Clean(fifo, Path("out.wav"), {"-q"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ShapeOf(Path("out.wav")).frames, Frames);
}

// A damaged MP3 is read as far as it goes, and what the decoder library would print of
// each damaged frame stays out of the program's messages.
TEST_F(FilesTest, DecoderChatterStaysOut) {
    SF_INFO probe{};
    probe.samplerate = 44100;
    probe.channels = 1;
    probe.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    if (sf_format_check(&probe) == 0) GTEST_SKIP() << "libsndfile writes no MP3 here";
    WriteAudio(Path("in.mp3"), 44100, 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
               NoisyTones(44100, 1, 3 * 44100, 0, 0.05f));
    std::string bytes = Slurp(Path("in.mp3"));
    ASSERT_GT(bytes.size(), 20000u);
    // Frames with garbage in them, and a stretch of zeros between two.
    for (size_t at = 3000; at + 40 < bytes.size(); at += 5000)
        for (size_t i = 0; i < 40; ++i) bytes[at + i] = static_cast<char>(i * 97 + at);
    bytes.insert(bytes.size() / 2, std::string(1000, '\0'));
    WriteBytes(Path("bad.mp3"), bytes);
    const RunResult r = Clean(Path("bad.mp3"), Path("out.wav"));
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
    EXPECT_GT(ShapeOf(Path("out.wav")).frames, 44100);
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("zirido: ", 0) == 0 || line.rfind("  ", 0) == 0) << line;
}

// Values that are not finite are counted and named once per file, unless -q.
TEST_F(FilesTest, NonFiniteValuesAreReported) {
    std::vector<float> v = NoisyTones(44100, 2, 20000, 0, 0.05f);
    v[11] = NAN;
    v[5001] = INFINITY;
    v[30000] = -INFINITY;
    WriteAudio(Path("odd.wav"), 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, v);
    RunResult r = Clean(Path("odd.wav"), Path("out.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, Quoted(Path("odd.wav")) + " holds 3 values that are not finite"))
        << r.err;
    // A warning, not progress: -q keeps it.
    r = Clean(Path("odd.wav"), Path("out.wav"), {"-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.err, "holds 3 values that are not finite")) << r.err;
    r = Clean(in, Path("out.wav"));
    EXPECT_FALSE(Contains(r.err, "not finite")) << r.err;
}

// Side files must be regular files of a sensible size: a FIFO is refused at once instead
// of waited on, a device or a huge file instead of read without end.
TEST_F(FilesTest, SideFilesAreCheckedBeforeReading) {
    std::string fifo = Path("side.fifo"), huge = Path("huge.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    { std::ofstream(huge).close(); }
    fs::resize_file(huge, 2100000000);  // sparse
    WriteBytes(Path("long.rec"), std::string(20000, 'x'));
    struct Case {
        std::string option, file;
        const char* message;
    } cases[] = {
        {"--noiseprint", fifo, "is a pipe, not a file"},
        {"--noiseprint", "/dev/zero", "is a character device, not a file"},
        {"--noiseprint", huge, "is 2.1 GB, larger than any noise print"},
        {"--settings", fifo, "is a pipe, not a file"},
        {"--settings", Path("long.rec"), "is 20 KB, larger than any settings record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.file);
        std::vector<std::string> args{"clean", in, Path("out.wav"), c.option, c.file, "-q"};
        if (c.option != "--noiseprint") args.insert(args.end(), {"--noiseprint", print});
        auto started = std::chrono::steady_clock::now();
        RunResult r = Run(args);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, Quoted(c.file))) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
}

// A print or a settings record written to a link replaces the file the link leads to and
// keeps the link; a FIFO named for them is refused and stays a FIFO.
TEST_F(FilesTest, SideFileWritesKeepLinksAndRefuseOthers) {
    fs::create_directory(Path("keep"));
    fs::create_symlink("keep/print.dat", Path("print.link"));
    fs::create_symlink("keep/settings.rec", Path("settings.link"));
    RunResult r = Run({"capture", in, "--end", "0.18", "--noiseprint", Path("print.link"),
                       "--save-settings", Path("settings.link"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(Path("print.link")));
    EXPECT_TRUE(fs::is_symlink(Path("settings.link")));
    EXPECT_TRUE(Slurp(Path("keep/print.dat")) == Slurp(print));
    EXPECT_GT(fs::file_size(Path("keep/settings.rec")), 0u);

    std::string fifo = Path("side.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const char* option : {"--noiseprint", "--save-settings"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args{"capture", in, "--end", "0.18", option, fifo, "-q"};
        if (std::string(option) != "--noiseprint")
            args.insert(args.end(), {"--noiseprint", Path("p2.dat")});
        r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, Quoted(fifo) + ": it is a pipe, not a file")) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// An interrupted run removes its private module directory (the print's copy and the
// module's link) as it removes its temporary output.
TEST_F(FilesTest, InterruptedRunLeavesNothingInTmpdir) {
    std::string tmp = Path("tmp"), fifo = Path("stuck.wav");
    fs::create_directory(tmp);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("XDG_CACHE_HOME", dir.c_str(), 1);
            setenv("XDG_DATA_HOME", (dir + "/zirido/data").c_str(), 1);
            // The output is a FIFO nobody reads: the run waits there, its directory made.
            execl(ZiridoProgram().c_str(), ZiridoProgram().c_str(), "clean", in.c_str(),
                  fifo.c_str(), "--noiseprint", print.c_str(), "-q", static_cast<char*>(nullptr));
            _exit(127);
        }
        bool made = false;
        for (int i = 0; i < 500 && !made; ++i) {
            for (const auto& e : fs::directory_iterator(tmp))
                made = made || fs::exists(e.path() / "vidivo.dat");
            if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(made);
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// A write that fails (here: a file size limit, as a full disk would) leaves the old output
// or the old print as it was, names the file and exits 2, with nothing left behind.
TEST_F(FilesTest, WriteFaultsKeepTheOldFile) {
    std::string out = Path("out.wav");
    WriteBytes(out, "previous output");
    const rlim_t limit = 20000;  // the cleaned file takes about 90 KB
    PipedResult p = RunPiped({"clean", in, out, "--noiseprint", print, "-q"}, "", dir, limit);
    EXPECT_EQ(p.status, 2) << p.err;
    EXPECT_TRUE(Contains(p.err, "cannot write " + Quoted(out))) << p.err;
    EXPECT_EQ(Slurp(out), "previous output");

    // The same through split channels and their temporary files.
    WriteAudio(Path("stereo.wav"), 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 2, Frames, 0, 0.05f));
    p = RunPiped({"clean", Path("stereo.wav"), out, "--noiseprint", print, "-q"}, "", dir, limit);
    EXPECT_EQ(p.status, 2) << p.err;
    EXPECT_TRUE(Contains(p.err, "cannot write " + Quoted(out))) << p.err;
    EXPECT_EQ(Slurp(out), "previous output");

    // Capture: the print file keeps its old contents.
    const std::string oldPrint = Slurp(print);
    p = RunPiped({"capture", in, "--end", "0.5", "--noiseprint", print, "-q"}, "", dir, 4096);
    EXPECT_EQ(p.status, 2) << p.err;
    EXPECT_TRUE(Slurp(print) == oldPrint);
    EXPECT_EQ(Others({"in.wav", "print.dat", "print.dat.info", "out.wav", "stereo.wav", "zirido"}),
              std::vector<std::string>{});
}

// Runs the program without privileges: root passes every permission check, so as root it
// runs as the user "nobody" (65534), from a copy of the program (with the library and the
// module it needs beside it, as in the build) that nobody may reach even when the build tree lies
// in a private directory. `home` is where it keeps its caches and data and gets its temporary
// files; it must be writable by nobody. `skip` is set when no copy could be made.
PipedResult RunUnprivileged(const std::string& dir, const std::string& home,
                            const std::vector<std::string>& args, std::string* skip) {
    const bool root = geteuid() == 0;
    std::string program = ZiridoProgram();
    PipedResult r;
    if (root) {
        const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
        fs::permissions(dir, reachable);
        std::error_code failed;
        const std::string copy = dir + "/prog";
        if (!fs::exists(copy + "/bin/zirido")) {
            fs::create_directories(copy + "/bin", failed);
            fs::create_directories(copy + "/lib", failed);
            fs::copy_file(program, copy + "/bin/zirido", failed);
            for (const char* lib : {"libzwin.so", "voruziR4.so"})
                if (!failed)
                    fs::copy_file(ZiridoModuleDir() + "/" + lib, copy + "/lib/" + lib, failed);
            if (failed) {
                *skip = "no copy of the program for nobody: " + failed.message();
                return r;
            }
            for (const char* p : {"", "/bin", "/lib"}) fs::permissions(copy + p, reachable);
        }
        program = copy + "/bin/zirido";
    }
    const std::string errFile = home + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        int null = open_devnull();
        dup2(null, 0);
        int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, 2);
        dup2(null, 1);
        setenv("XDG_CACHE_HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/zirido/data").c_str(), 1);
        setenv("TMPDIR", home.c_str(), 1);
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream f(errFile, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    fs::remove(errFile);
    return r;
}

// A module whose directory can be neither listed nor written, beside a print it may not
// read, still filters, on its defaults.
TEST_F(FilesTest, UnreadableModuleDirectoryStillFilters) {
    std::string locked = Path("locked"), open = Path("open");
    fs::create_directory(locked);
    fs::create_directory(open);
    fs::copy_file(ZiridoModuleDir() + "/voruziR4.so", locked + "/voruziR4.so");
    // A print there that it may not read.
    fs::copy_file(print, locked + "/vidivo.dat");
    fs::permissions(locked + "/vidivo.dat", fs::perms::none);
    fs::permissions(locked, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    std::string out = open + "/out.wav", skip;
    // Rule 0: with no print readable, the other rules refuse to run.
    PipedResult r = RunUnprivileged(
        dir, open, {"clean", in, out, "--module", locked + "/voruziR4.so", "--rule", "0"}, &skip);
    fs::permissions(locked, fs::perms::owner_all);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ShapeOf(out).frames, Frames);
}

// A writable output in a directory that is not: the directory is named as the cause, and
// the file is left as it was.
TEST_F(FilesTest, ReadOnlyDirectoryIsNamedAsTheCause) {
    std::string open = Path("open"), ro = Path("ro"), skip;
    fs::create_directory(open);
    fs::create_directory(ro);
    fs::permissions(open, fs::perms::all);
    fs::copy_file(in, open + "/in.wav");
    fs::permissions(open + "/in.wav", fs::perms::all);
    WriteBytes(ro + "/mine.wav", "earlier take");
    fs::permissions(ro + "/mine.wav", fs::perms::all);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
    PipedResult r = RunUnprivileged(
        dir, open, {"clean", open + "/in.wav", ro + "/mine.wav", "--rule", "0"}, &skip);
    fs::permissions(ro, fs::perms::owner_all);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "its directory " + Quoted(ro) + " is not writable")) << r.err;
    EXPECT_EQ(Slurp(ro + "/mine.wav"), "earlier take");
}

}  // namespace
