/*
 * Talks to a terminal device with plain blocking calls on one descriptor. Open() has to succeed
 * first; Exchange() then sends a command and collects the answer up to a prompt, while Receive()
 * drains a stream into a log. The destructor closes the descriptor.
 */
#include "BlockingClient.h"

#include "Measure.h"

#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The prompt is a ">" that starts a line: a listing's text column may show ">" too.
bool bringsPrompt(const QByteArray& answer, qsizetype from) {
    // Looking one byte back into the whole answer finds a prompt split across reads: a line break
    // ending one read and ">" opening the next still match.
    for (qsizetype i = from; i < answer.size(); ++i) {
        if (answer[i] == '>' && (i == 0 || answer[i - 1] == '\r' || answer[i - 1] == '\n'))
            return true;
    }
    return false;
}
} // namespace

BlockingClient::~BlockingClient() {
    if (m_fd >= 0)
        close(m_fd);
}

bool BlockingClient::Open(const QString& path) {
    m_fd = open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    termios attributes{};
    tcgetattr(m_fd, &attributes);
    // Raw mode turns off echo, line buffering and CR/LF translation, so bytes pass both ways
    // unchanged.
    cfmakeraw(&attributes);
    tcsetattr(m_fd, TCSANOW, &attributes);
    return true;
}

QByteArray BlockingClient::Exchange(const QByteArray& command, int timeoutMs) {
    m_timedOut = false;
    for (qsizetype done = 0; done < command.size();) {
        const ssize_t n = write(m_fd, command.constData() + done, size_t(command.size() - done));
        if (n < 0 && errno != EINTR)
            return {};
        // A write may take part of the command; after an interrupted one, n is -1 and done stays
        // put.
        done += qMax<ssize_t>(n, 0);
    }
    QByteArray answer;
    char buffer[4096];
    const double deadline = WallSeconds() + timeoutMs / 1000.0;
    for (;;) {
        // Less than a millisecond left truncates to 0 and counts as timed out.
        const int left = int((deadline - WallSeconds()) * 1000.0);
        pollfd fd = {m_fd, POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, left) == 0) {
            m_timedOut = true;
            return answer;
        }
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            m_timedOut = true;
            return answer;
        }
        const qsizetype from = qMax<qsizetype>(0, answer.size());
        answer.append(buffer, n);
        if (bringsPrompt(answer, from))
            return answer;
    }
}

qint64 BlockingClient::Receive(qint64 bytes, QIODevice& log, int stallMs) {
    char buffer[4096];
    qint64 received = 0;
    while (received < bytes) {
        pollfd fd = {m_fd, POLLIN, 0};
        const int ready = poll(&fd, 1, stallMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // A read may go past the amount asked for: with bytes 5000, two full reads return 8192.
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        log.write(buffer, n);
        received += n;
    }
    return received;
}
