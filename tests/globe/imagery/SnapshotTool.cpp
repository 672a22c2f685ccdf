/*
 * Decodes PNG and JPEG files into the same packed RGB layout, so that meanAround can average a
 * block of either and a test can compare a rendered picture with its source. The run function
 * starts a child process and collects its stdout and stderr through one pipe. The functions share
 * no state; pictures pass between them only as Image values the caller owns.
 */
#include "globe/imagery/SnapshotTool.h"

#include <jpeglib.h>
#include <png.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

extern char** environ;

namespace snapshottool {

bool readPng(const std::string& path, Image& image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    // Set between the two read calls, this makes libpng convert to 8-bit RGB and PNG_IMAGE_SIZE
    // count 3 bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

bool readJpeg(const std::string& path, Image& image)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Must follow jpeg_read_header, which sets the default, and precede jpeg_start_decompress,
    // which fixes the output format.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[static_cast<size_t>(info.output_scanline) * image.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

std::vector<double> meanAround(const Image& image, int x, int y, int r)
{
    std::vector<double> mean(3, 0.0);
    int count = 0;
    for (int dy = -r; dy <= r; ++dy) {
        // Clamped rows repeat rather than drop out: with y = 0 and r = 3, row 0 counts four times
        // among the seven.
        const int row = std::clamp(y + dy, 0, image.height - 1);
        for (int dx = -r; dx <= r; ++dx) {
            // C++'s remainder keeps the sign, hence the added width: at width 800, column -2
            // becomes 798.
            const int column = ((x + dx) % image.width + image.width) % image.width;
            for (int c = 0; c < 3; ++c)
                mean[c] += image.at(column, row)[c];
            ++count;
        }
    }
    for (double& value : mean)
        value /= count;
    return mean;
}

int run(const std::vector<std::string>& arguments, std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = -1;
    // Passing environ lets variables set by a test, such as GALLIUM_DRIVER, reach the child.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char buffer[4096];
    // Reading to the end before waitpid keeps a child that fills the pipe from blocking forever.
    // The end comes only because the parent has closed its own write end.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = -1;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace snapshottool
