/*
 * The byte after a kCommandByte counts as data, whatever its value; echoes are compared with the
 * latest data byte.
 */
#include "cartsend/cli/echo_recorder.h"

#include "cartsend/upload/protocol.h"

namespace cartsend::cli {

void EchoRecorder::writeByte(std::uint8_t byte) {
    // If this throws, the counts stay unchanged.
    m_port.writeByte(byte);
    if (m_dataNext) {
        m_lastData = byte;
        ++m_sent;
        m_dataNext = false;
    } else {
        m_dataNext = byte == kCommandByte;
    }
}

std::uint8_t EchoRecorder::readByte() {
    const std::uint8_t echo = m_port.readByte();
    if (echo != m_lastData)
        ++m_mismatchCount;
    return echo;
}

}  // namespace cartsend::cli
