/*
 * Accepts loopback connections on one thread and gives each a worker thread, which logs the
 * request and then plays the chosen mode with blocking socket calls. The mutex guards the request
 * log, the open sockets and the worker list; the stop flag and the byte counter are atomic.
 * Shutdown depends on its order: set the flag, wake and join the acceptor, shut the sockets down,
 * then join the workers.
 */
#include "fakes/game_server_fake.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace korvi::testing {

using boost::asio::ip::tcp;

struct GameServerFake::Impl {
    Mode mode;
    std::string reply;
    boost::asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::shared_ptr<tcp::socket>> open;
    std::atomic<std::uint64_t> flooded{0};
    std::thread accept_thread;
    std::vector<std::thread> workers;

    void serve(std::shared_ptr<tcp::socket> socket) {
        boost::system::error_code ec;
        boost::asio::streambuf buf;
        // An error is not acted on: a client that leaves before the blank line still gets a log
        // entry with whatever arrived, perhaps nothing.
        boost::asio::read_until(*socket, buf, "\r\n\r\n", ec);
        {
            std::lock_guard lock(mutex);
            requests.emplace_back(boost::asio::buffers_begin(buf.data()), boost::asio::buffers_end(buf.data()));
        }
        if (mode == Mode::close) {
            socket->shutdown(tcp::socket::shutdown_both, ec);
            socket->close(ec);
        } else if (mode == Mode::answer) {
            boost::asio::write(*socket, boost::asio::buffer(reply), ec);
            socket->shutdown(tcp::socket::shutdown_both, ec);
            socket->close(ec);
        } else if (mode == Mode::flood) {
            std::string junk(64 * 1024, 'x');
            // The replacement is 16 characters long, as is the part it replaces, so the block
            // stays at 65536 bytes.
            junk.replace(0, 16, "NOT A GAME\r\nxxxx");
            while (!stopping) {
                std::size_t n = boost::asio::write(*socket, boost::asio::buffer(junk), ec);
                // Added before the error check, so the bytes of a write that broke off halfway
                // count too.
                flooded += n;
                if (ec) break;
                // Only the first block opens with "NOT A GAME"; later ones begin with 'y'.
                junk[0] = 'y';
            }
            socket->close(ec);
        }
        // silent: the socket stays open until the fake stops.
    }
};

GameServerFake::GameServerFake(Mode mode, std::string reply) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
    impl_->reply = std::move(reply);
    // Port 0 lets the system pick a free port, which port() reads back from the acceptor.
    tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    // The thread holds a plain pointer to the Impl, so the destructor must join it before impl_
    // goes.
    impl_->accept_thread = std::thread([impl = impl_.get()] {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(impl->io);
            boost::system::error_code ec;
            impl->acceptor.accept(*socket, ec);
            // The destructor's own wake-up connection ends here, without a worker or a log entry.
            if (ec || impl->stopping) return;
            std::lock_guard lock(impl->mutex);
            impl->open.push_back(socket);
            impl->workers.emplace_back([impl, socket] { impl->serve(socket); });
        }
    });
}

GameServerFake::~GameServerFake() {
    // Must come before the wake-up connection; otherwise the acceptor would serve that one as a
    // client, block in accept again and never be joined.
    impl_->stopping = true;
    boost::system::error_code ec;
    {
        // Wakes the accepting thread with a connection of our own.
        tcp::socket poke(impl_->io);
        poke.connect(impl_->acceptor.local_endpoint(), ec);
    }
    // Once this thread has ended, no socket or worker can be added behind the clean-up below.
    impl_->accept_thread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& s : impl_->open) {
            // Ends the blocking read or write a worker may be in, and closes the conversation of
            // silent connections.
            s->shutdown(tcp::socket::shutdown_both, ec);
        }
        workers.swap(impl_->workers);
    }
    // Joined without the mutex, because a worker may still need it to log its request; holding it
    // here would deadlock.
    for (auto& w : workers) w.join();
    impl_->acceptor.close(ec);
}

std::uint16_t GameServerFake::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string GameServerFake::address() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> GameServerFake::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::uint64_t GameServerFake::flooded_bytes() const { return impl_->flooded; }

std::string GameServerFake::info_answer() {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
           "{\"enhancedHostSupport\":true,\"resources\":[\"korvi\"],\"server\":\"FXServer\",\"vars\":{\"sv_maxClients\":\"128\"}}";
}

std::uint16_t closed_loopback_port() {
    boost::asio::io_context io;
    // Binding makes the system choose a free port; closing the acceptor then leaves it without a
    // listener.
    tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    std::uint16_t port = a.local_endpoint().port();
    a.close();
    return port;
}

}  // namespace korvi::testing
