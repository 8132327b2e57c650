#include "remux/ac3_silence.h"

#include "remux/bit_fields.h"

namespace {

constexpr std::uint32_t kCrcPolynomial = 0x18005;

// a × b modulo the CRC polynomial, over GF(2).
std::uint16_t multiplyModulo(std::uint16_t a, std::uint16_t b) {
    std::uint32_t r = 0;
    for (int i = 15; i >= 0; --i) {
        r <<= 1;
        if (r & 0x10000u) r ^= kCrcPolynomial;
        if ((b >> i) & 1u) r ^= a;
    }
    return static_cast<std::uint16_t>(r);
}

std::uint16_t powerModulo(std::uint16_t base, std::uint64_t exponent) {
    std::uint16_t result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1u) result = multiplyModulo(result, base);
        base = multiplyModulo(base, base);
    }
    return result;
}

// Frame size in 16-bit words for a sampling rate code (48, 44.1, 32 kHz) and frame size code.
std::size_t frameWords(std::uint32_t fscod, std::uint32_t frmsizecod) {
    static const std::uint32_t kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    const std::uint32_t kbps = kKbps[frmsizecod >> 1];
    if (fscod == 0) return 2 * kbps;
    if (fscod == 2) return 3 * kbps;
    return kbps * 320 / 147 + (frmsizecod & 1);  // 44.1 kHz: odd codes take the padding word
}

}  // namespace

bool readAc3Header(const std::vector<std::uint8_t>& head, Ac3Header& l) {
    BitReader bits(head.data(), head.size());
    if (bits.take(16) != 0x0B77) return false;
    bits.take(16);  // crc1
    l.fscod = bits.take(2);
    l.frmsizecod = bits.take(6);
    l.bsid = bits.take(5);
    l.bsmod = bits.take(3);
    l.acmod = bits.take(3);
    if ((l.acmod & 1) && l.acmod != 1) bits.take(2);  // centre mix level
    if (l.acmod & 4) bits.take(2);                     // surround mix level
    if (l.acmod == 2) bits.take(2);                    // Dolby Surround mode
    l.lfeon = bits.take(1);
    // bsid 9 and 10 are the half and quarter rates, above 10 E-AC-3: other syntaxes.
    if (bits.failed() || l.fscod == 3 || l.frmsizecod > 37 || l.bsid > 8) return false;
    static const std::uint32_t kRates[] = {48000, 44100, 32000};
    l.sampleRate = kRates[l.fscod];
    return true;
}

std::uint16_t ac3Crc(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint32_t>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ kCrcPolynomial) : (crc << 1);
    }
    return static_cast<std::uint16_t>(crc);
}

std::vector<std::uint8_t> silentAc3Frame(const std::vector<std::uint8_t>& head) {
    Ac3Header l;
    if (!readAc3Header(head, l)) return {};
    static const unsigned kFullBandwidthChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
    const unsigned channels = kFullBandwidthChannels[l.acmod];
    const unsigned programs = l.acmod == 0 ? 2 : 1;  // 1+1: two independent mono programs

    BitWriter w;
    w.put(16, 0x0B77);
    w.put(16, 0);  // crc1, set below
    w.put(2, l.fscod);
    w.put(6, l.frmsizecod);
    w.put(5, l.bsid);
    w.put(3, l.bsmod);
    w.put(3, l.acmod);
    if ((l.acmod & 1) && l.acmod != 1) w.put(2, 0);
    if (l.acmod & 4) w.put(2, 0);
    if (l.acmod == 2) w.put(2, 0);
    w.put(1, l.lfeon);
    for (unsigned p = 0; p < programs; ++p) {
        w.put(5, 31);  // dialogue normalisation -31 dB
        w.put(1, 0);   // no compression gain word
        w.put(1, 0);   // no language code
        w.put(1, 0);   // no production information
    }
    w.put(1, 0);  // copyright
    w.put(1, 1);  // original bit stream
    w.put(1, 0);  // no time code (or extended information) 1
    w.put(1, 0);  // no time code 2
    w.put(1, 0);  // no additional information

    for (unsigned block = 0; block < 6; ++block) {
        const bool first = block == 0;  // the first block must state every strategy; the rest reuse them
        for (unsigned ch = 0; ch < channels; ++ch) w.put(1, 0);  // long transform
        for (unsigned ch = 0; ch < channels; ++ch) w.put(1, 0);  // no dither: a mantissa without bits is 0
        for (unsigned p = 0; p < programs; ++p) w.put(1, 0);     // no dynamic range word
        w.put(1, first);                                         // coupling strategy follows
        if (first) w.put(1, 0);                                  // coupling off
        if (l.acmod == 2) {
            w.put(1, first);              // rematrixing strategy follows
            if (first) w.put(4, 0);       // no band rematrixed
        }
        for (unsigned ch = 0; ch < channels; ++ch) w.put(2, first ? 3 : 0);  // exponents D45, then reuse
        if (l.lfeon) w.put(1, first ? 1 : 0);                                 // LFE exponents D15, then reuse
        if (first) {
            for (unsigned ch = 0; ch < channels; ++ch) w.put(6, 0);  // bandwidth code 0: 73 coefficients
            for (unsigned ch = 0; ch < channels; ++ch) {
                w.put(4, 24);                                        // smallest absolute exponent
                for (int group = 0; group < 6; ++group) w.put(7, 62);  // three zero differences each
                w.put(2, 0);                                         // gain range
            }
            if (l.lfeon) {
                w.put(4, 24);
                for (int group = 0; group < 2; ++group) w.put(7, 62);
            }
            w.put(1, 1);  // bit allocation parameters follow
            w.put(2, 2);  // slow decay
            w.put(2, 1);  // fast decay
            w.put(2, 1);  // slow gain
            w.put(2, 2);  // dB per bit
            w.put(3, 4);  // masking floor
            w.put(1, 1);  // SNR offsets follow
            w.put(6, 0);  // coarse SNR offset 0 and every fine offset 0: no mantissa gets a bit
            for (unsigned ch = 0; ch < channels + l.lfeon; ++ch) {
                w.put(4, 0);  // fine SNR offset
                w.put(3, 4);  // fast gain
            }
        } else {
            w.put(1, 0);  // bit allocation parameters reused
            w.put(1, 0);  // SNR offsets reused
        }
        w.put(1, 0);  // no delta bit allocation
        w.put(1, 0);  // no skipped bytes
    }

    const std::size_t bytes = 2 * frameWords(l.fscod, l.frmsizecod);
    std::vector<std::uint8_t> frame = w.bytes();
    if (frame.size() + 2 > bytes) return {};
    frame.resize(bytes, 0);  // auxiliary data of zeros, then crc2
    // crc1 covers the words after the sync word up to 5/8 of the frame, itself included, so it is
    // the value that brings the register of that span to 0: the CRC of the rest divided by x to
    // the power of the bits after it (x^15 + x^14 + x is the inverse of x modulo the polynomial).
    const std::size_t fiveEighths = ((bytes >> 2) + (bytes >> 4)) << 1;
    const std::uint16_t rest = ac3Crc(frame.data() + 4, fiveEighths - 4);
    const std::uint16_t crc1 = multiplyModulo(rest, powerModulo(0xC002, 8 * (fiveEighths - 4) + 16));
    frame[2] = static_cast<std::uint8_t>(crc1 >> 8);
    frame[3] = static_cast<std::uint8_t>(crc1);
    // crc2 closes the frame: the register over the rest of it, crc2 included, comes to 0.
    const std::uint16_t crc2 = ac3Crc(frame.data() + fiveEighths, bytes - 2 - fiveEighths);
    frame[bytes - 2] = static_cast<std::uint8_t>(crc2 >> 8);
    frame[bytes - 1] = static_cast<std::uint8_t>(crc2);
    return frame;
}
