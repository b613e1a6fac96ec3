// Elementary functions for the simulation, built only from +, -, *, /, Math.sqrt and Math.floor,
// which IEEE 754 makes exact on every engine. Math.sin and friends may differ in the last bit
// between JavaScriptCore and V8, and one bit is enough to split two peers' matches apart, so the
// simulation calls these instead. The polynomials and reductions follow the classic fdlibm ones.

const view = new DataView(new ArrayBuffer(8));

function hiWord(x: number): number {
  view.setFloat64(0, x, true);
  return view.getUint32(4, true);
}

/** 2^k for an integer k in [-1022, 1023], exact. */
function pow2(k: number): number {
  view.setUint32(0, 0, true);
  view.setUint32(4, ((k + 1023) << 20) >>> 0, true);
  return view.getFloat64(0, true);
}

/** x * 2^k for any integer k, exact unless the result leaves the double range. */
function scale(x: number, k: number): number {
  while (k > 1023) { x *= pow2(1023); k -= 1023; }
  while (k < -1022) { x *= pow2(-1022); k += 1022; }
  return x * pow2(k);
}

export const PI = 3.141592653589793;
const PIO2 = 1.5707963267948966;

// Cody-Waite split of pi/2: the first two parts have 33 significant bits, so n * part is exact
// for the |n| < 2^20 the simulation ever meets.
const INV_PIO2 = 6.36619772367581382433e-01;
const PIO2_1 = 1.57079632673412561417e+00;
const PIO2_2 = 6.07710050630396597660e-11;
const PIO2_3 = 2.02226624871116645580e-21;

const S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
  S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
  S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
const C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
  C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
  C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;

function kSin(x: number): number {
  const z = x * x;
  const r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  return x + z * x * (S1 + z * r);
}

function kCos(x: number): number {
  const z = x * x;
  const r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  const hz = 0.5 * z;
  const w = 1 - hz;
  return w + (((1 - w) - hz) + z * r);
}

/** Reduces x to r in [-pi/4, pi/4] with x = n * pi/2 + r; returns n mod 4 and leaves r in `red`. */
let red = 0;
function reduce(x: number): number {
  const n = Math.floor(x * INV_PIO2 + 0.5);
  red = ((x - n * PIO2_1) - n * PIO2_2) - n * PIO2_3;
  return ((n % 4) + 4) % 4;
}

export function sin(x: number): number {
  if (x !== x || x === Infinity || x === -Infinity) return NaN;
  if (x > -0.7853981633974483 && x < 0.7853981633974483) return kSin(x);
  switch (reduce(x)) {
    case 0: return kSin(red);
    case 1: return kCos(red);
    case 2: return -kSin(red);
    default: return -kCos(red);
  }
}

export function cos(x: number): number {
  if (x !== x || x === Infinity || x === -Infinity) return NaN;
  if (x > -0.7853981633974483 && x < 0.7853981633974483) return kCos(x);
  switch (reduce(x)) {
    case 0: return kCos(red);
    case 1: return -kSin(red);
    case 2: return -kCos(red);
    default: return kSin(red);
  }
}

const ATAN_HI = [4.63647609000806093515e-01, 7.85398163397448278999e-01,
  9.82793723247329054082e-01, 1.57079632679489655800e+00];
const ATAN_LO = [2.26987774529616870924e-17, 3.06161699786838301793e-17,
  1.39033110312309984516e-17, 6.12323399573676603587e-17];
const AT = [3.33333333333329318027e-01, -1.99999999998764832476e-01, 1.42857142725034663711e-01,
  -1.11111104054623557880e-01, 9.09088713343650656196e-02, -7.69187620504482999495e-02,
  6.66107313738753120669e-02, -5.83357013379057348645e-02, 4.97687799461593236017e-02,
  -3.65315727442169155270e-02, 1.62858201153657823623e-02];

export function atan(x: number): number {
  if (x !== x) return NaN;
  const neg = x < 0;
  let a = neg ? -x : x;
  if (a >= 7.378697629483821e19) return neg ? -(ATAN_HI[3] + ATAN_LO[3]) : ATAN_HI[3] + ATAN_LO[3];
  let id = -1;
  if (a < 0.4375) {
    if (a < 1e-29) return x;
  } else if (a < 1.1875) {
    if (a < 0.6875) { id = 0; a = (2 * a - 1) / (2 + a); } else { id = 1; a = (a - 1) / (a + 1); }
  } else if (a < 2.4375) {
    id = 2; a = (a - 1.5) / (1 + 1.5 * a);
  } else {
    id = 3; a = -1 / a;
  }
  const z = a * a, w = z * z;
  const s1 = z * (AT[0] + w * (AT[2] + w * (AT[4] + w * (AT[6] + w * (AT[8] + w * AT[10])))));
  const s2 = w * (AT[1] + w * (AT[3] + w * (AT[5] + w * (AT[7] + w * AT[9]))));
  if (id < 0) { const r = a - a * (s1 + s2); return neg ? -r : r; }
  const r = ATAN_HI[id] - ((a * (s1 + s2) - ATAN_LO[id]) - a);
  return neg ? -r : r;
}

const PI_LO = 1.2246467991473532e-16;

export function atan2(y: number, x: number): number {
  if (x !== x || y !== y) return NaN;
  if (y === 0) {
    const xNeg = x < 0 || (x === 0 && 1 / x < 0);
    if (!xNeg) return y;
    return 1 / y < 0 ? -PI : PI;
  }
  if (x === 0) return y > 0 ? PIO2 : -PIO2;
  if (x === Infinity) {
    if (y === Infinity) return PI / 4;
    if (y === -Infinity) return -PI / 4;
    return y > 0 ? 0 : -0;
  }
  if (x === -Infinity) {
    if (y === Infinity) return 3 * PI / 4;
    if (y === -Infinity) return -3 * PI / 4;
    return y > 0 ? PI : -PI;
  }
  if (y === Infinity) return PIO2;
  if (y === -Infinity) return -PIO2;
  const a = atan(y / x < 0 ? -(y / x) : y / x);
  if (x > 0) return y > 0 ? a : -a;
  const r = PI - (a - PI_LO);
  return y > 0 ? r : -r;
}

const LN2_HI = 6.93147180369123816490e-01, LN2_LO = 1.90821492927058770002e-10;
const INV_LN2 = 1.44269504088896338700e+00;
const P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
  P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
  P5 = 4.13813679705723846039e-08;

export function exp(x: number): number {
  if (x !== x) return NaN;
  if (x > 7.09782712893383973096e+02) return Infinity;
  if (x < -7.45133219101941108420e+02) return 0;
  if (x > -3.725290298461914e-9 && x < 3.725290298461914e-9) return 1 + x;
  const k = x < 0 ? -Math.floor(-(INV_LN2 * x) + 0.5) : Math.floor(INV_LN2 * x + 0.5);
  const hi = x - k * LN2_HI;
  const lo = k * LN2_LO;
  const r = hi - lo;
  const t = r * r;
  const c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  const y = 1 - ((lo - (r * c) / (2 - c)) - hi);
  return scale(y, k);
}

const LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01,
  LG3 = 2.857142874366239149e-01, LG4 = 2.222219843214978396e-01,
  LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
  LG7 = 1.479819860511658591e-01;
const SQRT2 = 1.4142135623730951;

export function log(x: number): number {
  if (x !== x || x < 0) return NaN;
  if (x === 0) return -Infinity;
  if (x === Infinity) return Infinity;
  let k = 0;
  if (x < 2.2250738585072014e-308) { x *= 18014398509481984; k = -54; }
  const hx = hiWord(x);
  const e = (hx >>> 20) - 1023;
  k += e;
  let m = scale(x, -e); // in [1, 2)
  if (m > SQRT2) { m *= 0.5; k += 1; }
  const f = m - 1;
  const s = f / (2 + f);
  const z = s * s, w = z * z;
  const t1 = w * (LG2 + w * (LG4 + w * LG6));
  const t2 = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7)));
  const R = t2 + t1;
  const hfsq = 0.5 * f * f;
  return k * LN2_HI - ((hfsq - (s * (hfsq + R) + k * LN2_LO)) - f);
}

/** x^y. Small integer powers multiply out; the rest go through exp and log. */
export function pow(x: number, y: number): number {
  if (y === 0) return 1;
  if (x !== x || y !== y) return NaN;
  if (y === Math.floor(y) && y >= -64 && y <= 64) {
    let n = y < 0 ? -y : y, b = x, r = 1;
    while (n > 0) { if (n & 1) r *= b; b *= b; n = Math.floor(n / 2); }
    return y < 0 ? 1 / r : r;
  }
  if (x === 1) return 1;
  if (x === 0) return y > 0 ? 0 : Infinity;
  if (x < 0) {
    if (y !== Math.floor(y)) return NaN;
    const r = exp(y * log(-x));
    return Math.floor(y / 2) * 2 === y ? r : -r;
  }
  return exp(y * log(x));
}
