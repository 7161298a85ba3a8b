// SPDX-License-Identifier: MIT
// 64-bit cipher feedback (FIPS 81; NIST SP 800-38A with s = 64) over a stream
// handed over in pieces of any length.
#include <cstdint>
#include <cstring>

#include "nocturo/des.h"
#include "nocturo/des_fast.h"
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

// Below this many keystream blocks in a piece, decrypting block by block is
// cheaper than one bitsliced batch (which costs some 13 to 18 table-driven
// blocks, depending on the processor's path).
constexpr std::uint32_t kBatchBlocks = 16;

// Step 3 when decrypting, all at once: the keystream of every whole block is
// DES of a ciphertext block already at hand (the register for the first, the
// input after), so DesEncryptBlocks makes them side by side, reading the
// input where it lies and writing one block further on in the output, which
// receives the plaintext right after, so no copy of keystream is left behind.
// Staging the blocks in the output first costs a pass over memory that is
// not in cache, about a tenth of the time. When the piece ends on a block
// boundary the keystream of the tail fits in as well. Returns the whole
// blocks done; the register then holds the keystream of the tail, as after
// the loop of step 3.
std::uint32_t DecryptWholeBlocks(std::uint8_t *output, const std::uint8_t *input,
                                 std::uint32_t length, std::uint8_t reg[8],
                                 const SubkeyTable *table) {
    const std::uint32_t whole = (length - 1) / 8;
    const std::uint32_t staged = length - 8 * whole == 8 ? whole + 1 : whole;
    DesEncryptBlock(output, reg, table);
    DesEncryptBlocks(output + 8, input, staged - 1, table);
    if (staged > whole) {
        std::memcpy(reg, output + 8 * whole, 8);
    } else {
        DesEncryptBlock(reg, input + 8 * (whole - 1), table);
    }
    XorBytes(output, output, input, 8 * whole);
    return whole;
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
    const bool encrypting = direction == 0;
    // Ciphertext feeds back: the bytes we write when encrypting, the bytes we
    // read when decrypting.
    const std::uint8_t *feedback = encrypting ? output : input;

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
        const std::uint32_t whole = (length - 1) / 8;
        std::uint32_t done = 0;
        if (!encrypting && whole + 1 >= kBatchBlocks) {
            done = DecryptWholeBlocks(output, input, length, reg, table);
        } else {
            DesEncryptBlock(reg, reg, table);
            if (encrypting) {
                // Each keystream block waits for the ciphertext before it:
                // the chain keeps that wait as short as DES allows.
                DesCfbEncryptChain(output, input, whole, reg, table);
                done = whole;
            }
        }
        output += 8 * done;
        input += 8 * done;
        feedback += 8 * done;
        length -= 8 * done;
    }

    // Whole blocks, as long as at least one byte follows them: the keystream
    // of the next block is made from this block's ciphertext directly. Only
    // short decrypted pieces still have some here.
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

std::uint32_t CfbSliceBegin(std::uint32_t length, std::uint32_t keystreamLeft, std::uint32_t slices,
                            std::uint32_t index) {
    if (index >= slices)
        return length;
    // The first block boundary comes after what is left of the keystream.
    const std::uint32_t lead = keystreamLeft % 8;
    if (index == 0 || length <= lead)
        return 0;
    // Boundaries short of the end only, so the last slice holds the end and
    // its state is the piece's.
    const std::uint64_t blocks = (length - lead - 1) / 8;
    return lead + static_cast<std::uint32_t>(8 * (blocks * index / slices));
}

CfbState CfbDecryptSlice(std::uint8_t *output, const std::uint8_t *input, std::uint32_t length,
                         const CfbState &state, std::uint32_t slices, std::uint32_t index,
                         const SubkeyTable *table) {
    const std::uint32_t begin = CfbSliceBegin(length, state.keystreamLeft, slices, index);
    const std::uint32_t end = CfbSliceBegin(length, state.keystreamLeft, slices, index + 1);
    CfbState at = state;
    if (begin != 0) {
        // On a block boundary the register holds the last eight ciphertext
        // bytes of the stream; a slice that begins in the piece's first block
        // takes the older of them from the register, whose tail is ciphertext
        // once the keystream left in it is used.
        for (std::uint32_t i = 0; i < 8; ++i) {
            const std::uint32_t from = begin + i;
            at.feedbackRegister[i] = from < 8 ? state.feedbackRegister[from] : input[from - 8];
        }
        at.keystreamLeft = 8;
    }
    at.keystreamLeft = CfbCrypt(output + begin, input + begin, end - begin, at.feedbackRegister,
                                at.keystreamLeft, table, 1);
    return at;
}

} // namespace noc
