#include "gnuplot.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "checkedWrite.h"
#include "childProcess.h"
#include "interruption.h"

int Gnuplot::tmpfile_num = 0;
std::string Gnuplot::m_sGNUPlotFileName = "gnuplot";
std::string Gnuplot::m_sGNUPlotPath = "/usr/local/bin/";
std::string Gnuplot::terminal_std = "x11";

namespace {

const char* const logPath = "logs/gnuplot.log";

// The plotting log shared by every object, and the number of live objects.
struct PlotLog {
    std::ofstream stream;
    int users = 0;
};

PlotLog& plotLog()
{
    static PlotLog log;
    return log;
}

// Writes one line to the plotting log when it is open.
void logLine(const std::string& line)
{
    std::ofstream& stream = plotLog().stream;
    if (!stream.is_open())
        return;
    stream << line << std::endl;
    checkWritten(stream, logPath);
}

bool isDirectory(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The first live object opens the log; every object then logs its construction.
void startLogSession()
{
    PlotLog& log = plotLog();
    if (log.users == 0 && isDirectory("logs")) {
        log.stream.open(logPath, std::ios::app);
        checkWritten(log.stream, logPath);
    }
    ++log.users;
    logLine("Constructed new instance of Gnuplot");
}

// Every object logs its destruction; the last live object closes the log.
void endLogSession()
{
    logLine("Deconstructed Instance");
    logLine("");
    logLine("");
    PlotLog& log = plotLog();
    if (--log.users == 0 && log.stream.is_open())
        closeChecked(log.stream, logPath);
}

// The limit the messages name; one slot short of it stays free.
const int maxTmpFiles = 1024;

const char* const styleWords[] = {"lines", "points", "linespoints", "impulses", "dots", "steps",
                                  "fsteps", "histeps", "boxes", "filledcurves", "histograms"};
const char* const smoothWords[] = {"unique", "frequency", "csplines", "acsplines", "bezier",
                                   "sbezier"};

template <typename T>
std::string text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

template <std::size_t N>
bool containsAny(const std::string& s, const char* const (&words)[N])
{
    for (const char* word : words)
        if (s.find(word) != std::string::npos)
            return true;
    return false;
}

std::string titlePart(const std::string& title)
{
    return title.empty() ? " notitle " : " title " + quoted(title) + " ";
}

// While one lives, SIGPIPE is held back, so that writing to a gnuplot that no
// longer reads fails with an error instead of killing the program. At its end
// it takes the SIGPIPE that a failed write left pending and puts the thread's
// signal mask back as it found it, also when the write failed.
class PipeSignalHold
{
public:
    PipeSignalHold() : held(pipeSignal()) { pthread_sigmask(SIG_BLOCK, &held, &previous); }
    ~PipeSignalHold()
    {
        const timespec noWait = {0, 0};
        while (sigtimedwait(&held, nullptr, &noWait) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

private:
    static sigset_t pipeSignal()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return set;
    }

    const sigset_t held;
    sigset_t previous;
};

// How gnuplot ended, as the one line that reports it; "" when it ended well.
std::string endingFault(int status)
{
    if (status == -1)
        return "Problem closing communication to gnuplot";
    if (WIFSIGNALED(status))
        return "gnuplot was killed by signal " + text(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "gnuplot ended with exit status " + text(WEXITSTATUS(status));
    return "";
}

// The whole text of a file; false when it cannot be read.
bool readWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return !in.bad();
}

// gnuplot ends a PostScript file with its trailer: a "%%Trailer" line and
// a few more "%%" comment lines. A file cut short by a full disk or by an
// ended gnuplot lacks them.
bool hasTrailer(const std::string& text)
{
    const std::string trailer = "\n%%Trailer\n";
    const std::string::size_type at = text.rfind(trailer);
    if (at == std::string::npos || text.back() != '\n')
        return false;
    for (std::string::size_type line = at + trailer.size(); line < text.size();
         line = text.find('\n', line) + 1)
        if (text.compare(line, 2, "%%") != 0)
            return false;
    return true;
}

// gnuplot names the file it wrote to in the header and in the prolog (the
// page title, twice); the figure keeps the name it bears. False when the
// name is nowhere.
bool retitle(std::string& text, const std::string& from, const std::string& to)
{
    const std::string::size_type prolog = text.find("%%EndProlog");
    bool found = false;
    for (std::string::size_type at = text.find(from); at < prolog && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    return found;
}

void writeWhole(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw GnuplotException("cannot write " + path + ": " + std::strerror(errno));
}

// A figure takes its name only once gnuplot has written it whole.
void publishFigure(const std::string& figure)
{
    const std::string part = partName(figure);
    std::string text;
    if (!readWhole(part, text))
        throw GnuplotException("figure " + quoted(figure) + " was not written: " +
                               std::strerror(errno));
    if (text.empty())
        throw GnuplotException("figure " + quoted(figure) + " is empty");
    if (!hasTrailer(text))
        throw GnuplotException("figure " + quoted(figure) +
                               " is cut short: it ends before its PostScript trailer");
    if (retitle(text, part, figure))
        writeWhole(part, text);
    if (std::rename(part.c_str(), figure.c_str()) != 0)
        throw GnuplotException("cannot rename " + part + " to " + figure + ": " +
                               std::strerror(errno));
}

}  // namespace

Gnuplot::Gnuplot(const std::string& style)
    : pipe(nullptr), child(-1), is_open(false), last_plot_2d(false), plot_count(0), closed(false)
{
    init();
    set_style(style);
    startLogSession();
}

Gnuplot::~Gnuplot()
{
    try {
        close();
    } catch (const GnuplotException&) {
        // The process is waited for and the files are deleted before close
        // throws; reporting is the business of a caller that closes.
    }
    endLogSession();
}

void Gnuplot::close()
{
    if (closed)
        return;
    closed = true;
    try {
        remove_tmpfiles();
    } catch (const GnuplotException&) {
        delete_files();
        throw;
    }
    const int status = pipe == nullptr ? 0 : endGnuplot();
    is_open = false;
    delete_files();
    const std::string fault = endingFault(status);
    if (!fault.empty())
        throw GnuplotException(fault);
    checkFigures();
}

// gnuplot has ended, so every figure it wrote is complete by now.
void Gnuplot::checkFigures() const
{
    for (const std::string& figure : figures)
        publishFigure(figure);
}

// Only once gnuplot has ended: it may still be reading the files. A file that
// gnuplot's own removal deleted already is no fault.
void Gnuplot::delete_files()
{
    for (const std::string& name : files_to_delete) {
        unlink(name.c_str());
        forgetTemporaryFile(name.c_str());
    }
    files_to_delete.clear();
}

void Gnuplot::check_written(std::ofstream& data, const std::string& name)
{
    data.flush();
    if (!data.fail())
        data.close();
    if (!data.fail())
        return;
    const int reason = errno;
    throw GnuplotException("Cannot write temporary file " + quoted(name) + ": " +
                           std::strerror(reason));
}

void Gnuplot::init()
{
    get_program_path();
    int input = -1;
    child = startChild({m_sGNUPlotPath + "/" + m_sGNUPlotFileName}, "gnuplot", &input);
    pipe = child < 0 ? nullptr : fdopen(input, "w");
    if (pipe == nullptr) {
        if (child > 0) {
            ::close(input);
            waitChild(child);
        }
        is_open = false;
        throw GnuplotException("Couldn't open connection to gnuplot");
    }
    plot_count = 0;
    is_open = true;
    smoothing.clear();
    showonscreen();
}

bool Gnuplot::get_program_path()
{
    if (file_exists(m_sGNUPlotPath + "/" + m_sGNUPlotFileName, 1))
        return true;
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        throw GnuplotException("Path is not set");
    std::istringstream pieces(path);
    std::string dir;
    while (std::getline(pieces, dir, ':')) {
        if (!dir.empty() && file_exists(dir + "/" + m_sGNUPlotFileName, 1)) {
            m_sGNUPlotPath = dir;
            return true;
        }
    }
    throw GnuplotException("Can't find gnuplot neither in PATH nor in " + quoted(m_sGNUPlotPath));
}

bool Gnuplot::set_GNUPlotPath(const std::string& path)
{
    if (file_exists(path + "/" + m_sGNUPlotFileName, 1)) {
        m_sGNUPlotPath = path;
        return true;
    }
    m_sGNUPlotPath.clear();
    return false;
}

void Gnuplot::set_terminal_std(const std::string& type)
{
    terminal_std = type;
}

bool Gnuplot::file_exists(const std::string& name, int mode)
{
    if (mode < 0 || mode > 7)
        throw std::runtime_error("In function " + quoted("Gnuplot::file_exists") +
                                 ": mode                has to be an integer between 0 and 7");
    return access(name.c_str(), mode) == 0;
}

bool Gnuplot::file_available(const std::string& name)
{
    if (!file_exists(name, 0))
        throw GnuplotException("File " + quoted(name) + " does not exist");
    if (!file_exists(name, 4))
        throw GnuplotException("No read permission for File " + quoted(name));
    return true;
}

std::string Gnuplot::create_tmpfile(std::ofstream& stream)
{
    if (tmpfile_num == maxTmpFiles - 1)
        throw GnuplotException("Maximum number of temporary files reached (" + text(maxTmpFiles) +
                               "): cannot open more files\n");
    char name[] = "/tmp/gnuplotiXXXXXX";
    const int fd = mkstemp(name);
    if (fd == -1)
        throw GnuplotException("Cannot create temporary file " + quoted(name));
    ::close(fd);
    files_to_delete.push_back(name);
    noteTemporaryFile(name);
    stream.open(name);
    if (!stream.is_open())
        throw GnuplotException("Cannot create temporary file " + quoted(name));
    tmpfile_list.push_back(name);
    ++tmpfile_num;
    logLine("fun: create_tmpfile");
    logLine("  Number tmpfiles: " + text(tmpfile_num));
    return name;
}

// gnuplot deletes the files through its shell escape, after every command
// that reads them has been sent; close deletes them in any case.
void Gnuplot::remove_tmpfiles()
{
    logLine("fun: remove_tmpfile");
    logLine("  (tmpfile_list).size(): " + text(tmpfile_list.size()));
    std::vector<std::string> names;
    names.swap(tmpfile_list);
    tmpfile_num -= static_cast<int>(names.size());
    for (const std::string& name : names)
        cmd("!rm " + name);
    logLine("  Number tmpfiles: " + text(tmpfile_num));
}

// Every line that mentions "plot" counts as a plot, whatever its first word,
// so that the next plot command knows whether to add to it.
Gnuplot& Gnuplot::cmd(const std::string& command)
{
    if (!is_open)
        return *this;
    {
        const PipeSignalHold hold;
        const bool written = std::fprintf(pipe, "%s\n", command.c_str()) >= 0;
        logLine("  " + command);
        if (std::fflush(pipe) != 0 || !written) {
            closeEndedPipe();
            throw GnuplotException("gnuplot stopped reading its commands: cannot send " +
                                   quoted(command));
        }
    }
    if (command.find("replot") != std::string::npos)
        return *this;
    if (command.find("splot") != std::string::npos) {
        last_plot_2d = false;
        ++plot_count;
    } else if (command.find("plot") != std::string::npos) {
        last_plot_2d = true;
        ++plot_count;
    }
    return *this;
}

// gnuplot has gone: nothing more is sent, and the destructor has no pipe to close.
void Gnuplot::closeEndedPipe()
{
    endGnuplot();
    is_open = false;
}

// Ends gnuplot's input and waits until it has ended; its wait status, -1
// when the pipe cannot be closed or gnuplot cannot be waited for.
int Gnuplot::endGnuplot()
{
    const bool closed = std::fclose(pipe) == 0;
    pipe = nullptr;
    const int status = waitChild(child);
    return closed ? status : -1;
}

std::string Gnuplot::verb_2d() const
{
    return plot_count > 0 && last_plot_2d ? "replot " : "plot ";
}

std::string Gnuplot::verb_3d() const
{
    return plot_count > 0 && !last_plot_2d ? "replot " : "splot ";
}

std::string Gnuplot::style_part() const
{
    return smoothing.empty() ? "with " + plot_style : "smooth " + smoothing;
}

Gnuplot& Gnuplot::showonscreen()
{
    return cmd("set output");
}

Gnuplot& Gnuplot::savetops(const std::string& name)
{
    return postscriptTo(name + ".ps");
}

// The figure is drawn under its temporary name; close gives it its own once
// gnuplot has written it whole.
void Gnuplot::save(const std::string& name)
{
    figures.push_back(name + ".ps");
    postscriptTo(partName(name + ".ps"));
    cmd("replot");
}

Gnuplot& Gnuplot::postscriptTo(const std::string& file)
{
    cmd("set terminal postscript color");
    return cmd("set output " + quoted(file));
}

Gnuplot& Gnuplot::set_xlabel(const std::string& label)
{
    return cmd("set xlabel " + quoted(label));
}

Gnuplot& Gnuplot::set_ylabel(const std::string& label)
{
    return cmd("set ylabel " + quoted(label));
}

Gnuplot& Gnuplot::set_zlabel(const std::string& label)
{
    return cmd("set zlabel " + quoted(label));
}

Gnuplot& Gnuplot::set_legend(const std::string& position)
{
    return cmd("set key " + position);
}

Gnuplot& Gnuplot::set_samples(int samples)
{
    return cmd("set samples " + text(samples));
}

Gnuplot& Gnuplot::set_isosamples(int isosamples)
{
    return cmd("set isosamples " + text(isosamples));
}

Gnuplot& Gnuplot::set_pointsize(double size)
{
    return cmd("set pointsize " + text(size));
}

Gnuplot& Gnuplot::set_xlogscale(double base)
{
    return cmd("set logscale x " + text(base));
}

Gnuplot& Gnuplot::set_ylogscale(double base)
{
    return cmd("set logscale y " + text(base));
}

Gnuplot& Gnuplot::set_zlogscale(double base)
{
    return cmd("set logscale z " + text(base));
}

Gnuplot& Gnuplot::set_xrange(double from, double to)
{
    return cmd("set xrange[" + text(from) + ":" + text(to) + "]");
}

Gnuplot& Gnuplot::set_yrange(double from, double to)
{
    return cmd("set yrange[" + text(from) + ":" + text(to) + "]");
}

Gnuplot& Gnuplot::set_zrange(double from, double to)
{
    return cmd("set zrange[" + text(from) + ":" + text(to) + "]");
}

Gnuplot& Gnuplot::set_cbrange(double from, double to)
{
    return cmd("set cbrange[" + text(from) + ":" + text(to) + "]");
}

Gnuplot& Gnuplot::set_contour(const std::string& position)
{
    const bool known = position.find("base") != std::string::npos ||
                       position.find("surface") != std::string::npos ||
                       position.find("both") != std::string::npos;
    return cmd("set contour " + (known ? position : std::string("base")));
}

Gnuplot& Gnuplot::reset_plot()
{
    plot_count = 0;
    return *this;
}

Gnuplot& Gnuplot::reset_all()
{
    plot_count = 0;
    cmd("reset");
    cmd("clear");
    plot_style = "points";
    smoothing.clear();
    return showonscreen();
}

Gnuplot& Gnuplot::set_style(const std::string& style)
{
    plot_style = containsAny(style, styleWords) ? style : "points";
    return *this;
}

Gnuplot& Gnuplot::set_smooth(const std::string& option)
{
    smoothing = containsAny(option, smoothWords) ? option : "";
    return *this;
}

Gnuplot& Gnuplot::plotfile_x(const std::string& file, unsigned int column,
                             const std::string& title)
{
    file_available(file);
    return cmd(verb_2d() + quoted(file) + " using " + text(column) + titlePart(title) +
               style_part());
}

Gnuplot& Gnuplot::plotfile_xy(const std::string& file, unsigned int column_x,
                              unsigned int column_y, const std::string& title)
{
    file_available(file);
    return cmd(verb_2d() + quoted(file) + " using " + text(column_x) + ":" + text(column_y) +
               titlePart(title) + style_part());
}

Gnuplot& Gnuplot::plotfile_xy_err(const std::string& file, unsigned int column_x,
                                  unsigned int column_y, unsigned int column_dy,
                                  const std::string& title)
{
    file_available(file);
    return cmd(verb_2d() + quoted(file) + " using " + text(column_x) + ":" + text(column_y) + ":" +
               text(column_dy) + " with errorbars " + titlePart(title));
}

Gnuplot& Gnuplot::plotfile_xyz(const std::string& file, unsigned int column_x,
                               unsigned int column_y, unsigned int column_z,
                               const std::string& title)
{
    file_available(file);
    const std::string titled = title.empty() ? " notitle with " : " title " + quoted(title) + " with ";
    return cmd(verb_3d() + quoted(file) + " using " + text(column_x) + ":" + text(column_y) + ":" +
               text(column_z) + titled + plot_style);
}

Gnuplot& Gnuplot::plot_equation(const std::string& equation, const std::string& title)
{
    const std::string shown = title.empty() ? "f(x) = " + equation : title;
    return cmd(verb_2d() + equation + " title " + quoted(shown) + " with " + plot_style);
}

Gnuplot& Gnuplot::plot_equation3d(const std::string& equation, const std::string& title)
{
    const std::string shown = title.empty() ? "f(x,y) = " + equation : title;
    return cmd(verb_3d() + equation + " title " + quoted(shown) + " with " + plot_style);
}

Gnuplot& Gnuplot::plot_slope(double a, double b, const std::string& title)
{
    const std::string line = text(a) + " * x + " + text(b);
    const std::string shown = title.empty() ? "f(x) = " + line : title;
    return cmd(verb_2d() + line + " title " + quoted(shown) + " with " + plot_style);
}

Gnuplot& Gnuplot::plot_image(const unsigned char* bytes, unsigned int width,
                             unsigned int height, const std::string& title)
{
    std::ofstream data;
    const std::string name = create_tmpfile(data);
    for (unsigned int row = 0; row < height; ++row)
        for (unsigned int column = 0; column < width; ++column)
            data << column << " " << row << " "
                 << static_cast<double>(bytes[row * width + column]) << std::endl;
    check_written(data, name);
    const std::string titled = title.empty() ? "" : " title " + quoted(title);
    return cmd(verb_2d() + quoted(name) + titled + " with image");
}
