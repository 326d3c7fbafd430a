/*
 * Scripted update board.
 */
#include "UpdateBoard.h"

namespace
{

// The board ignores all input until this exact byte string has arrived.
const QByteArray kHandshake = "$BDCTR,10,1,2.000*73\r\n";
constexpr int kStallRepeats = 40; // enough equal counts for any stall check

} // namespace

// XOR of every body byte, as two upper-case hex digits: a check value of 0x0a gives "0A", because
// rightJustified pads the single digit that number() returns.
QByteArray sentence(const QByteArray &body)
{
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

UpdateBoard::UpdateBoard(const UpdateScript &script) : m_script(script) {}

SimProtocol UpdateBoard::protocol(const UpdateScript &script)
{
    // The board lives in a shared_ptr held by the lambda, so its state lasts across calls and
    // every copy of the protocol drives the same board.
    auto board = std::make_shared<UpdateBoard>(script);
    return [board](const QByteArray &received) { return board->feed(received); };
}

void UpdateBoard::queue(const QByteArray &body, bool goodCheck)
{
    QByteArray s = sentence(body);
    // A bad check value comes from changing the last hex digit of the check, which sits just
    // before "\r\n": '0' becomes '1' and any other digit becomes '0'.
    if (!goodCheck) s[s.size() - 3] = s.at(s.size() - 3) == '0' ? '1' : '0';
    m_out.append(s);
}

SimAnswer UpdateBoard::feed(const QByteArray &received)
{
    SimAnswer answer;
    using E = UpdateScript;
    // Input is collected in m_pending until the handshake is found, so a handshake split across
    // several reads is still recognised.
    if (!m_started && !received.isEmpty()) {
        m_pending += received;
        const int at = m_pending.indexOf(kHandshake);
        if (at >= 0) {
            m_started = true;
            // Bytes that follow the handshake in the same read count as file data already
            // received.
            const QByteArray rest = m_pending.mid(at + kHandshake.size());
            m_pending.clear();
            // Silent queues nothing. ResultBeforeData and RefuseStart answer and end at once.
            // Every other ending acknowledges, and unless plainBoard is set it also sends a
            // version list that carries imageSize.
            switch (m_script.ending) {
            case E::Silent: m_ended = true; break;
            case E::ResultBeforeData:
                queue("BDAWS,11,0,0,0");
                queue("BDAWS,10,0,1,1");
                m_ended = true;
                break;
            case E::RefuseStart:
                queue("BDAWS,11,0,0,1");
                m_ended = true;
                break;
            default:
                queue("BDAWS,11,0,0,0");
                if (!m_script.plainBoard)
                    queue("BDCRC,V2.1.7,main_app," + QByteArray::number(m_script.imageSize) +
                          ",3A5F1C,fpga,1048576,0BEEF1");
                break;
            }
            m_received = rest.size();
        }
    } else if (m_started && !m_ended && !m_allReceived && !received.isEmpty()) {
        // Reads after the start are counted as file data until the board has ended or has received
        // every byte.
        const qint64 before = m_received;
        m_received += received.size();
        // DropLink returns straight away, queues nothing and ends the exchange.
        if (m_script.ending == E::DropLink && m_received >= m_script.dropAt) {
            answer.dropLink = true;
            m_ended = true;
            return answer;
        }
        // Stall ends the exchange, and the next 40 empty steps repeat the count stallAt.
        if (m_script.ending == E::Stall && m_received >= m_script.stallAt) {
            m_ended = true;
            m_stallRepeats = kStallRepeats;
        } else if (!m_script.plainBoard &&
                   m_received / m_script.reportEvery != before / m_script.reportEvery) {
            // A receiving report goes out each time the count crosses a multiple of reportEvery:
            // with 8192, a read that takes the count from 8000 to 9000 reports 9000.
            queue("BDAWS,11," + QByteArray::number(m_received) + ",0,0");
        }
        // Once imageSize is reached, the unzip report and the burn counts are queued. For
        // imageSize 1000 there are four steps, 250, 500, 750 and 1000. EqualCountsThenSuccess
        // instead gives twelve steps that all report 500. The result for the ending comes last.
        if (!m_ended && m_received >= m_script.imageSize) {
            m_allReceived = true;
            // LateSuccess measures its delay from this moment.
            m_sinceLast.start();
            const QByteArray size = QByteArray::number(m_script.imageSize);
            if (!m_script.plainBoard) {
                queue("BDAWS,11," + size + ",1,0");
                const int burnSteps = m_script.ending == E::EqualCountsThenSuccess ? 12 : 4;
                for (int i = 1; i <= burnSteps; ++i) {
                    const qint64 burned = m_script.ending == E::EqualCountsThenSuccess
                                              ? m_script.imageSize / 2
                                              : m_script.imageSize * i / burnSteps;
                    queue("BDAWS,11," + QByteArray::number(burned) + ",2,0");
                }
            }
            switch (m_script.ending) {
            case E::Success:
            case E::EqualCountsThenSuccess: queue("BDAWS,10,0,1,1"); break;
            case E::CrcError: queue("BDAWS,10,0,0,0"); break;
            case E::Mismatch: queue("BDAWS,10,0,1,2"); break;
            case E::UnknownResult: queue("BDAWS,10,0,1,3"); break;
            case E::WrongChecksumSuccess: queue("BDAWS,10,0,1,1", false); break;
            default: break;
            }
        }
    }
    if (received.isEmpty()) {
        // One answer per step, as a board that reports while it works.
        if (m_stallRepeats > 0) {
            // Stall repeats are sent before any queued answer.
            --m_stallRepeats;
            answer.bytes = sentence("BDAWS,11," + QByteArray::number(m_script.stallAt) + ",0,0");
        } else if (!m_out.isEmpty()) {
            answer.bytes = m_out.takeFirst();
        } else if (m_script.ending == E::LateSuccess && m_allReceived && !m_ended &&
                   m_sinceLast.elapsed() > m_script.lateMs) {
            // LateSuccess sends its result once, and only after the queue is empty and more than
            // lateMs have passed since the last byte arrived.
            m_ended = true;
            answer.bytes = sentence("BDAWS,10,0,1,1");
        }
    }
    return answer;
}
