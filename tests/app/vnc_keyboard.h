// A keyboard for a viewer started on Qt's VNC platform (QT_QPA_PLATFORM=vnc:port=N): the
// least of the remote framebuffer protocol that presses keys in the program's active window,
// so a test can answer a modal message box of a program it started.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class VncKeyboard {
  public:
    static constexpr uint32_t kReturn = 0xFF0D;  // the X key symbol of Return

    VncKeyboard() = default;
    ~VncKeyboard() { Close(); }
    VncKeyboard(const VncKeyboard&) = delete;
    VncKeyboard& operator=(const VncKeyboard&) = delete;

    // A free port of the loopback interface to hand to the program (free when asked).
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return -1;
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Connects to the server on port and completes the handshake; false while the program
    // does not listen yet, or when the server answers something else.
    bool Connect(int port) {
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address = Loopback(port);
        std::string version, security, init, name;
        bool ok = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  Read(12, &version) && version.rfind("RFB 003.", 0) == 0 &&
                  Write("RFB 003.003\n") && Read(4, &security) &&
                  security == std::string("\0\0\0\1", 4) &&  // no authentication
                  Write(std::string(1, '\1')) &&             // shared session
                  Read(24, &init) && Read(NameLength(init), &name);
        if (!ok) Close();
        return ok;
    }

    // Presses and releases key; false when the connection is gone.
    bool Press(uint32_t key) {
        std::string event;
        for (int down : {1, 0}) {
            event += '\4';
            event += static_cast<char>(down);
            event += std::string(2, '\0');
            for (int shift : {24, 16, 8, 0}) event += static_cast<char>((key >> shift) & 0xFF);
        }
        return fd_ >= 0 && Write(event);
    }

  private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    // The server's name length, the last four bytes (big-endian) of its initialisation.
    static size_t NameLength(const std::string& init) {
        size_t n = 0;
        for (size_t i = 20; i < 24; ++i) n = n * 256 + static_cast<unsigned char>(init[i]);
        return n;
    }

    bool Read(size_t count, std::string* out) {
        out->assign(count, '\0');
        for (size_t at = 0; at < count;) {
            ssize_t n = ::recv(fd_, out->data() + at, count - at, 0);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

    bool Write(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};
