/*
 * Scalars modulo L are kept in five 56-bit limbs. Expand and Mul each cut a value of up to 512
 * bits into two overlapping parts, the bits from 248 up and the bits below 264, and barrettReduce
 * turns these into the remainder; Add gets by with one conditional subtraction. Contract and the
 * two digit recodings do not reduce, so they depend on being handed reduced values such as Expand,
 * Add and Mul return. The functions share only constants.
 */
#include "ed25519/internal/modm/modm.h"

#include <cstring>

#include "platform/ct/ct.h"
#include "platform/errors/errors.h"

namespace vorla::modm {
namespace {

constexpr Element kMask56 = (Element{1} << 56) - 1;
// The top limb of a number modulo 2^264 has 40 bits, as 264 = 4 * 56 + 40.
constexpr Element kMask40 = (Element{1} << 40) - 1;

constexpr Bignum256 kOrder = {
    {0x12631a5cf5d3ed, 0xf9dea2f79cd658, 0x000000000014de, 0x00000000000000, 0x00000010000000}};
constexpr Bignum256 kMu = {
    {0x9ce5a30a2c131b, 0x215d086329a7ed, 0xffffffffeb2106, 0xffffffffffffff, 0x00000fffffffff}};

__extension__ typedef unsigned __int128 U128;

// The cast comes before the multiplication; without it the product would be cut to 64 bits.
U128 mul64(Element a, Element b) { return static_cast<U128>(a) * b; }

// reduce subtracts L once if r >= L, chosen by a mask. r must be below 2L.
Bignum256 reduce(const Bignum256& r) {
  Bignum256 t;
  Element borrow = 0;
  for (int i = 0; i < 5; i++) {
    const Element d = r.v[i] - kOrder.v[i] - borrow;
    // The limbs are below 2^56, so the top bit of d is set only when the subtraction wrapped.
    borrow = d >> 63;
    t.v[i] = d & kMask56;
  }
  // borrow is 1 exactly when r < L: then keep r.
  const Element keep = 0 - borrow;
  Bignum256 out;
  for (int i = 0; i < 5; i++) {
    out.v[i] = (r.v[i] & keep) | (t.v[i] & ~keep);
  }
  return out;
}

// barrettReduce returns x mod L for x < 2^512, given as q1 = x >> 248 and r1 = x mod 2^264.
Bignum256 barrettReduce(const Bignum256& q1, const Bignum256& r1) {
  // q3 = (q1 * mu) >> 264. Only columns 3 and up are formed: the dropped ones are too small to
  // move q3 by more than one, and the two final subtractions absorb that.
  const Element* q = q1.v;
  const Element* m = kMu.v;
  // Each product is below 2^112, so five of them and a carry fit easily in c.
  U128 c = mul64(q[0], m[3]) + mul64(q[1], m[2]) + mul64(q[2], m[1]) + mul64(q[3], m[0]);
  c >>= 56;
  c += mul64(q[0], m[4]) + mul64(q[1], m[3]) + mul64(q[2], m[2]) + mul64(q[3], m[1]) +
       mul64(q[4], m[0]);
  const Element p4 = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q[1], m[4]) + mul64(q[2], m[3]) + mul64(q[3], m[2]) + mul64(q[4], m[1]);
  const Element p5 = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q[2], m[4]) + mul64(q[3], m[3]) + mul64(q[4], m[2]);
  const Element p6 = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q[3], m[4]) + mul64(q[4], m[3]);
  const Element p7 = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q[4], m[4]);
  const Element p8 = static_cast<Element>(c) & kMask56;
  const Element p9 = static_cast<Element>(c >> 56);
  // Bit 264 is bit 40 of p4, which starts at bit 224, so each limb joins the upper 16 bits of one
  // column to the lower 40 of the next.
  const Element q3[5] = {(p4 >> 40) | ((p5 << 16) & kMask56), (p5 >> 40) | ((p6 << 16) & kMask56),
                         (p6 >> 40) | ((p7 << 16) & kMask56), (p7 >> 40) | ((p8 << 16) & kMask56),
                         (p8 >> 40) | (p9 << 16)};

  // r2 = (q3 * L) mod 2^264.
  const Element* l = kOrder.v;
  Element r2[5];
  c = mul64(q3[0], l[0]);
  r2[0] = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q3[0], l[1]) + mul64(q3[1], l[0]);
  r2[1] = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q3[0], l[2]) + mul64(q3[1], l[1]) + mul64(q3[2], l[0]);
  r2[2] = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q3[0], l[3]) + mul64(q3[1], l[2]) + mul64(q3[2], l[1]) + mul64(q3[3], l[0]);
  r2[3] = static_cast<Element>(c) & kMask56;
  c >>= 56;
  c += mul64(q3[0], l[4]) + mul64(q3[1], l[3]) + mul64(q3[2], l[2]) + mul64(q3[3], l[1]) +
       mul64(q3[4], l[0]);
  r2[4] = static_cast<Element>(c) & kMask40;

  // r = r1 - r2 mod 2^264, which is below 3L.
  Bignum256 r;
  Element borrow = 0;
  for (int i = 0; i < 4; i++) {
    const Element d = r1.v[i] - r2[i] - borrow;
    borrow = d >> 63;
    r.v[i] = d & kMask56;
  }
  // r1 may be smaller than r2. The mask drops the final borrow, which leaves the difference modulo
  // 2^264, and that equals x - q3 * L because the latter is far below 2^264.
  r.v[4] = (r1.v[4] - r2[4] - borrow) & kMask40;
  // The first call brings r below 2L, the second below L: 2L + 5 becomes L + 5, then 5.
  return reduce(reduce(r));
}

uint64_t load64(const uint8_t* p) {
  uint64_t w = 0;
  for (int i = 7; i >= 0; i--) {
    w = (w << 8) | p[i];
  }
  return w;
}

// bitsAt returns n <= 56 bits of the little-endian word array w starting at bit off.
constexpr Element bitsAt(const uint64_t* w, int off, int n) {
  const int i = off / 64, s = off % 64;
  uint64_t x = w[i] >> s;
  // A field that crosses a word boundary takes its rest from the next word: off = 56, n = 56 takes
  // 8 bits from w[0] and 48 from w[1]. Expand's last field, off = 472, n = 40, ends exactly with
  // w[7], so w[8] is not read.
  if (s != 0 && s + n > 64) {
    x |= w[i + 1] << (64 - s);
  }
  return x & ((Element{1} << n) - 1);
}

}  // namespace

Bignum256 Expand(std::span<const uint8_t> in) {
  if (in.size() > 64) {
    errors::Abort("modm: scalar input longer than 64 bytes");
  }
  uint8_t buf[64] = {};
  const size_t n = in.size();
  // An empty span may have a null data(), which memcpy must not be given even for zero bytes.
  if (n != 0) {
    std::memcpy(buf, in.data(), n);
  }
  uint64_t w[8];
  for (int i = 0; i < 8; i++) {
    w[i] = load64(buf + 8 * i);
  }
  const Bignum256 r1 = {{bitsAt(w, 0, 56), bitsAt(w, 56, 56), bitsAt(w, 112, 56),
                         bitsAt(w, 168, 56), bitsAt(w, 224, 40)}};
  const Bignum256 q1 = {{bitsAt(w, 248, 56), bitsAt(w, 304, 56), bitsAt(w, 360, 56),
                         bitsAt(w, 416, 56), bitsAt(w, 472, 40)}};
  // The input may be a secret digest.
  ct::Wipe(buf, sizeof(buf));
  ct::Wipe(w, sizeof(w));
  // At most 31 bytes stay below 2^248 and so below L: r1 is the whole value, already reduced.
  if (n < 32) {
    return r1;
  }
  return barrettReduce(q1, r1);
}

void Contract(std::span<uint8_t, 32> out, const Bignum256& a) {
  // Each word is filled up with the low bits of the next limb; the shift drops the rest, which
  // starts the following word. Limb 4 has room for 32 bits here, and a reduced scalar uses 29.
  const uint64_t w[4] = {a.v[0] | (a.v[1] << 56), (a.v[1] >> 8) | (a.v[2] << 48),
                         (a.v[2] >> 16) | (a.v[3] << 40), (a.v[3] >> 24) | (a.v[4] << 32)};
  for (int i = 0; i < 32; i++) {
    out[i] = static_cast<uint8_t>(w[i / 8] >> (8 * (i % 8)));
  }
}

Bignum256 Add(const Bignum256& a, const Bignum256& b) {
  Bignum256 r;
  Element c = 0;
  for (int i = 0; i < 4; i++) {
    c += a.v[i] + b.v[i];
    r.v[i] = c & kMask56;
    c >>= 56;
  }
  // The top limb needs no mask: the sum is below 2L, which one reduce brings below L.
  r.v[4] = c + a.v[4] + b.v[4];
  return reduce(r);
}

Bignum256 Mul(const Bignum256& a, const Bignum256& b) {
  // The full product, in ten 56-bit limbs (the last one the final carry).
  Element p[10];
  U128 c = 0;
  for (int k = 0; k < 9; k++) {
    for (int i = 0; i < 5; i++) {
      const int j = k - i;
      if (j >= 0 && j < 5) {
        c += mul64(a.v[i], b.v[j]);
      }
    }
    p[k] = static_cast<Element>(c) & kMask56;
    c >>= 56;
  }
  p[9] = static_cast<Element>(c);
  const Bignum256 r1 = {{p[0], p[1], p[2], p[3], p[4] & kMask40}};
  Bignum256 q1;
  // Bit 248 is bit 24 of p[4], as 248 = 4 * 56 + 24, so each limb takes 32 bits of one product
  // limb and 24 of the next.
  for (int i = 0; i < 5; i++) {
    q1.v[i] = (p[4 + i] >> 24) | ((p[5 + i] << 32) & kMask56);
  }
  return barrettReduce(q1, r1);
}

void ContractWindow4(std::span<int8_t, 64> digits, const Bignum256& a) {
  int8_t* q = digits.data();
  for (int i = 0; i < 4; i++) {
    Element x = a.v[i];
    for (int j = 0; j < 14; j++) {
      q[14 * i + j] = static_cast<int8_t>(x & 15);
      x >>= 4;
    }
  }
  Element x = a.v[4];
  for (int j = 0; j < 8; j++) {
    q[56 + j] = static_cast<int8_t>(x & 15);
    x >>= 4;
  }
  // Digits of 8 and more become negative and carry one into the next digit, by arithmetic
  // alone: the scalar is secret.
  int8_t carry = 0;
  // A digit reaches at most 16 here, from 15 and a carry: it then becomes 0 and passes 1 on
  // through the shift by 4. Digits 8 to 15 pass 1 on through carry instead, 8 becoming -8, so the
  // next digit never receives both.
  for (int i = 0; i < 63; i++) {
    q[i] = static_cast<int8_t>(q[i] + carry);
    q[i + 1] = static_cast<int8_t>(q[i + 1] + (q[i] >> 4));
    q[i] = static_cast<int8_t>(q[i] & 15);
    carry = static_cast<int8_t>(q[i] >> 3);
    q[i] = static_cast<int8_t>(q[i] - (carry << 4));
  }
  q[63] = static_cast<int8_t>(q[63] + carry);
}

void ContractSlidingWindow(std::span<int8_t, 256> r, const Bignum256& a, int w) {
  // The largest digit allowed, 15 for w = 5.
  const int m = (1 << (w - 1)) - 1;
  for (int i = 0; i < 4; i++) {
    Element x = a.v[i];
    for (int j = 0; j < 56; j++) {
      r[56 * i + j] = static_cast<int8_t>(x & 1);
      x >>= 1;
    }
  }
  Element x = a.v[4];
  for (int j = 0; j < 32; j++) {
    r[224 + j] = static_cast<int8_t>(x & 1);
    x >>= 1;
  }
  for (int j = 0; j < 256; j++) {
    if (r[j] == 0) {
      continue;
    }
    // Folds later set bits into the digit at j. It starts at 1 and changes only by even amounts,
    // so it stays odd.
    for (int b = 1; b <= 6 && j + b <= 255; b++) {
      if (r[j + b] == 0) {
        continue;
      }
      const int cur = r[j], next = r[j + b] << b;
      if (cur + next <= m) {
        r[j] = static_cast<int8_t>(cur + next);
        r[j + b] = 0;
      } else if (cur - next >= -m) {
        r[j] = static_cast<int8_t>(cur - next);
        // Subtracting 2^b instead of adding it must be made up by 2^(b+1), so one is carried
        // upwards from j + b. With w = 5, 31 first gathers 15 at j = 0; adding 16 would exceed the
        // limit, so the digit becomes -1 and bit 5 is set: 32 - 1.
        for (int k = j + b; k < 256; k++) {
          if (r[k] == 0) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else {
        // Neither sign fits, and higher bits weigh still more.
        break;
      }
    }
  }
}

void Reset(Bignum256& a) {
  // Stores through volatile must be carried out, even if the value is never read again.
  volatile Element* v = a.v;
  for (int i = 0; i < 5; i++) {
    v[i] = 0;
  }
}

}  // namespace vorla::modm
