#pragma once
// The 6809's view of its 64 KiB address space: 256 pages of 256 bytes. A
// page backed by plain memory is read (and, when writable, written) straight
// through a pointer; every other access goes to the bus's device, which sees
// the address and decides (I/O chips, unmapped space, writes to ROM).

#include <array>
#include <cstdint>

namespace romfix::machine {

class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
};

class Bus {
public:
    explicit Bus(BusDevice& device) : m_device(&device) {}

    // Pages [first, first + count) read from `bytes` (count * 256 bytes).
    void mapRead(unsigned firstPage, unsigned pageCount, const std::uint8_t* bytes) {
        for (unsigned i = 0; i < pageCount; ++i)
            m_readPages[firstPage + i] = bytes + i * 256;
    }
    // Pages [first, first + count) read from and written to `bytes`.
    void mapReadWrite(unsigned firstPage, unsigned pageCount, std::uint8_t* bytes) {
        for (unsigned i = 0; i < pageCount; ++i) {
            m_readPages[firstPage + i] = bytes + i * 256;
            m_writePages[firstPage + i] = bytes + i * 256;
        }
    }

    std::uint8_t read(std::uint16_t address) {
        const std::uint8_t* page = m_readPages[address >> 8];
        return page ? page[address & 0xFF] : m_device->read(address);
    }
    void write(std::uint16_t address, std::uint8_t value) {
        std::uint8_t* page = m_writePages[address >> 8];
        if (page)
            page[address & 0xFF] = value;
        else
            m_device->write(address, value);
    }

private:
    BusDevice* m_device;
    std::array<const std::uint8_t*, 256> m_readPages{};
    std::array<std::uint8_t*, 256> m_writePages{};
};

}  // namespace romfix::machine
