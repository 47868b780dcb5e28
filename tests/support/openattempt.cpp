// Opens a device once, as any program would, and prints "opened" or the error's name.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const int descriptor = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        std::puts(strerrorname_np(errno));
        return 1;
    }
    std::puts("opened");
    ::close(descriptor);
    return 0;
}
