// A FUSE file system that stops answering, as a hung one does. It serves one empty regular file,
// "file", in its root, and prints "ready" once mounted and answering. When its standard input
// says "stall" it reads no more requests, leaving them to wait, and prints "stalled". It ends
// when its standard input closes, which aborts the mount's connection.
//   stalledfuse MOUNTPOINT
#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kFileNode = 2;

fuse_attr attributesOf(std::uint64_t node)
{
    constexpr std::uint32_t kBlockSize = 4096;
    fuse_attr attributes{};
    attributes.ino = node;
    attributes.mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
    attributes.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attributes.blksize = kBlockSize;
    return attributes;
}

void reply(int fuse, std::uint64_t unique, int error, const void *body = nullptr, std::size_t size = 0)
{
    fuse_out_header header{static_cast<std::uint32_t>(sizeof header + size), -error, unique};
    iovec pieces[] = {{&header, sizeof header}, {const_cast<void *>(body), size}};
    // A reply to a request that was interrupted meanwhile fails, and needs nothing more.
    [[maybe_unused]] const ssize_t written = ::writev(fuse, pieces, body ? 2 : 1);
}

template <typename Body>
void reply(int fuse, std::uint64_t unique, const Body &body)
{
    reply(fuse, unique, 0, &body, sizeof body);
}

// Names and attributes are valid for no time, so that a plain stat asks the server each time.
void answer(int fuse, const fuse_in_header &request, const char *body)
{
    switch (request.opcode) {
    case FUSE_INIT: {
        fuse_init_in init{};
        std::memcpy(&init, body, std::min(sizeof init, request.len - sizeof request));
        constexpr std::uint32_t kMaxWrite = 4096;
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = init.max_readahead;
        out.max_write = kMaxWrite;
        return reply(fuse, request.unique, out);
    }
    case FUSE_LOOKUP: {
        if (request.nodeid != FUSE_ROOT_ID || std::strcmp(body, "file") != 0)
            return reply(fuse, request.unique, ENOENT);
        fuse_entry_out out{};
        out.nodeid = kFileNode;
        out.generation = 1;
        out.attr = attributesOf(kFileNode);
        return reply(fuse, request.unique, out);
    }
    case FUSE_GETATTR: {
        if (request.nodeid != FUSE_ROOT_ID && request.nodeid != kFileNode)
            return reply(fuse, request.unique, ENOENT);
        fuse_attr_out out{};
        out.attr = attributesOf(request.nodeid);
        return reply(fuse, request.unique, out);
    }
    case FUSE_OPEN: return reply(fuse, request.unique, fuse_open_out{});
    case FUSE_RELEASE: return reply(fuse, request.unique, 0);
    // These take no reply.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT: return;
    // FLUSH, ACCESS, GETXATTR and the like: the kernel stops asking once told.
    default: return reply(fuse, request.unique, ENOSYS);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (fuse < 0 || ::mount("stalledfuse", argv[1], "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        std::cout << "failed " << std::strerror(errno) << '\n' << std::flush;
        return 1;
    }
    // The kernel takes no read shorter than its largest request.
    constexpr std::size_t kBufferSize = (std::size_t{1} << 20U) + 4096;
    std::vector<char> buffer(kBufferSize);
    std::string input;
    bool stalled = false;
    for (;;) {
        pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {fuse, POLLIN, 0}};
        if (::poll(watched, stalled ? 1 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (watched[0].revents != 0) {
            char chunk[256];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                return 0;
            input.append(chunk, static_cast<std::size_t>(got));
            if (!stalled && input.find("stall\n") != std::string::npos) {
                stalled = true;
                std::cout << "stalled\n" << std::flush;
            }
        }
        if (stalled || watched[1].revents == 0)
            continue;
        // Unmounted or aborted.
        if ((watched[1].revents & POLLIN) == 0)
            return 0;
        const ssize_t got = ::read(fuse, buffer.data(), buffer.size());
        fuse_in_header request{};
        if (got < static_cast<ssize_t>(sizeof request))
            continue;
        std::memcpy(&request, buffer.data(), sizeof request);
        answer(fuse, request, buffer.data() + sizeof request);
        if (request.opcode == FUSE_INIT)
            std::cout << "ready\n" << std::flush;
    }
}
