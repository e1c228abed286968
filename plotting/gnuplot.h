#ifndef GNUPLOT_H
#define GNUPLOT_H

#include <cstddef>
#include <cstdio>
#include <sys/types.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Error type of the plotting subsystem.
class GnuplotException : public std::runtime_error
{
public:
    explicit GnuplotException(const std::string& message) : std::runtime_error(message) {}
};

// Handle on one running gnuplot process: command lines go through a pipe to
// its standard input, data series through temporary files under /tmp. Every
// object records what it does in the plotting log "logs/gnuplot.log", which
// is written only when the directory "logs" exists: a construction line once
// gnuplot has started, then its commands and data files, then a destruction
// line. The log stays open while any object lives, so objects alive
// together all keep their lines.
class Gnuplot
{
public:
    explicit Gnuplot(const std::string& style);
    // Cleans up as close() does but never throws: a failure nobody asked
    // about by closing is left unreported.
    ~Gnuplot();
    Gnuplot(const Gnuplot&) = delete;
    Gnuplot& operator=(const Gnuplot&) = delete;

    // Finds gnuplot and starts it; the constructor does this once.
    void init();
    static bool get_program_path();
    static bool set_GNUPlotPath(const std::string& path);
    static void set_terminal_std(const std::string& type);
    static bool file_exists(const std::string& name, int mode);
    bool file_available(const std::string& name);
    std::string create_tmpfile(std::ofstream& stream);
    void remove_tmpfiles();
    // Throws when gnuplot no longer reads, having closed the pipe.
    Gnuplot& cmd(const std::string& command);
    // Has gnuplot remove the data files, ends its input, waits for it and
    // deletes every data file this object wrote, whatever became of gnuplot.
    // Throws when gnuplot ended with a non-zero status or by a signal, when
    // the pipe cannot be closed, or when a figure that save told it to write
    // is missing, empty or cut short; a figure written whole takes its own
    // name only here. Later calls do nothing.
    void close();

    Gnuplot& showonscreen();
    Gnuplot& savetops(const std::string& name);
    void save(const std::string& name);
    Gnuplot& set_xlabel(const std::string& label);
    Gnuplot& set_ylabel(const std::string& label);
    Gnuplot& set_zlabel(const std::string& label);
    Gnuplot& set_legend(const std::string& position);
    Gnuplot& set_samples(int samples);
    Gnuplot& set_isosamples(int isosamples);
    Gnuplot& set_pointsize(double size);
    Gnuplot& set_xlogscale(double base);
    Gnuplot& set_ylogscale(double base);
    Gnuplot& set_zlogscale(double base);
    Gnuplot& set_xrange(double from, double to);
    Gnuplot& set_yrange(double from, double to);
    Gnuplot& set_zrange(double from, double to);
    Gnuplot& set_cbrange(double from, double to);
    Gnuplot& set_contour(const std::string& position);
    Gnuplot& reset_plot();
    Gnuplot& reset_all();
    Gnuplot& set_style(const std::string& style);
    Gnuplot& set_smooth(const std::string& option);

    Gnuplot& plotfile_x(const std::string& file, unsigned int column, const std::string& title);
    Gnuplot& plotfile_xy(const std::string& file, unsigned int column_x, unsigned int column_y,
                         const std::string& title);
    Gnuplot& plotfile_xy_err(const std::string& file, unsigned int column_x, unsigned int column_y,
                             unsigned int column_dy, const std::string& title);
    Gnuplot& plotfile_xyz(const std::string& file, unsigned int column_x, unsigned int column_y,
                          unsigned int column_z, const std::string& title);
    Gnuplot& plot_equation(const std::string& equation, const std::string& title);
    Gnuplot& plot_equation3d(const std::string& equation, const std::string& title);
    Gnuplot& plot_slope(double a, double b, const std::string& title);
    template <typename X, typename Y>
    Gnuplot& plot_xy(const X& x, const Y& y, const std::string& title);
    Gnuplot& plot_image(const unsigned char* bytes, unsigned int width, unsigned int height,
                        const std::string& title);

private:
    void closeEndedPipe();
    int endGnuplot();
    void checkFigures() const;
    Gnuplot& postscriptTo(const std::string& file);
    void delete_files();
    void check_written(std::ofstream& data, const std::string& name);
    std::string verb_2d() const;
    std::string verb_3d() const;
    std::string style_part() const;

    FILE* pipe;
    pid_t child;
    bool is_open;
    bool last_plot_2d;
    int plot_count;
    std::string plot_style;
    std::string smoothing;
    std::vector<std::string> tmpfile_list;
    // Every data file written and not yet deleted by the program itself.
    std::vector<std::string> files_to_delete;
    // The figure files that save told gnuplot to write.
    std::vector<std::string> figures;
    bool closed;

    static int tmpfile_num;
    static std::string m_sGNUPlotFileName;
    static std::string m_sGNUPlotPath;
    static std::string terminal_std;
};

// Works for any two sequences with size() and constant element access by
// index from 0 (vec<double> in this program).
template <typename X, typename Y>
Gnuplot& Gnuplot::plot_xy(const X& x, const Y& y, const std::string& title)
{
    const std::size_t n = x.size();
    if (n == 0 || y.size() == 0)
        throw GnuplotException("std::vectors too small");
    if (n != static_cast<std::size_t>(y.size()))
        throw GnuplotException("Length of the std::vectors differs");
    std::ofstream data;
    const std::string name = create_tmpfile(data);
    for (std::size_t i = 0; i < n; ++i)
        data << x[i] << " " << y[i] << std::endl;
    check_written(data, name);
    return plotfile_xy(name, 1, 2, title);
}

#endif
