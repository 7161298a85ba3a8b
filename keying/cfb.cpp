// 64-bit cipher feedback (FIPS 81; NIST SP 800-38A with s = 64) over a stream
// handed over in pieces of any length.
#include <cstdint>
#include <cstring>

#include "nocturo/des.h"
#include "nocturo/keying.h"

namespace noc {
namespace {

// Uses count keystream bytes at the front of the register on count bytes of
// the piece, then shifts the register left and appends the count feedback
// bytes just produced (encrypting) or consumed (decrypting). Output is written
// before feedback is read, which is what makes in-place encryption work.
void UseKeystream(std::uint8_t *output, const std::uint8_t *input, std::uint32_t count,
                  std::uint8_t reg[8], const std::uint8_t *feedback) {
    if (count == 0) {
        return; // an empty piece may come with no buffers at all
    }
    XorBytes(output, reg, input, count);
    std::memmove(reg, reg + count, 8 - count);
    std::memcpy(reg + 8 - count, feedback, count);
}

} // namespace

void XorBytes(std::uint8_t *output, const std::uint8_t *first, const std::uint8_t *second,
              std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) {
        output[i] = static_cast<std::uint8_t>(first[i] ^ second[i]);
    }
}

std::uint32_t CfbCrypt(std::uint8_t *output, const std::uint8_t *input, std::uint32_t length,
                       std::uint8_t reg[8], std::uint32_t keystreamLeft, const SubkeyTable *table,
                       std::int32_t direction) {
    // Ciphertext feeds back: the bytes we write when encrypting, the bytes we
    // read when decrypting.
    const std::uint8_t *feedback = direction == 0 ? output : input;

    // Finish the block the previous piece stopped inside. 0 and 8 both mean
    // no keystream is waiting, and then this does nothing.
    if (keystreamLeft != 8) {
        if (length < keystreamLeft) {
            UseKeystream(output, input, length, reg, feedback);
            return keystreamLeft - length;
        }
        UseKeystream(output, input, keystreamLeft, reg, feedback);
        output += keystreamLeft;
        input += keystreamLeft;
        feedback += keystreamLeft;
        length -= keystreamLeft;
    }

    // The register holds the last ciphertext block. Encrypt it only when a
    // byte needs its keystream, so a piece ending on a block boundary leaves
    // it as ciphertext.
    if (length != 0) {
        DesEncryptBlock(reg, reg, table);
    }

    // Whole blocks, as long as at least one byte follows them: the keystream
    // of the next block is made from this block's ciphertext directly.
    while (length > 8) {
        std::uint64_t keystream;
        std::uint64_t data;
        std::memcpy(&keystream, reg, 8);
        std::memcpy(&data, input, 8);
        data ^= keystream;
        std::memcpy(output, &data, 8);
        DesEncryptBlock(reg, feedback, table);
        output += 8;
        input += 8;
        feedback += 8;
        length -= 8;
    }

    // 0..8 bytes: their keystream is in the register, and it keeps what is
    // left of it for the next piece.
    UseKeystream(output, input, length, reg, feedback);
    return 8 - length;
}

} // namespace noc
