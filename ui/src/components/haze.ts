// The picture drawn for an artwork that has none: a soft haze whose shape
// and colours follow from the artwork's id alone, so an artwork always
// looks the same wherever it appears.

export function hash32(text: string): number {
  let h1 = 3735928559;
  let h2 = 1103547991;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  return h1 >>> 0;
}

// A small fast generator of numbers in [0, 1).
export function generator(seed: number): () => number {
  let state = seed | 0;
  return () => {
    state = (state + 1831565813) | 0;
    let z = Math.imul(state ^ (state >>> 15), state | 1);
    z = (z + Math.imul(z ^ (z >>> 7), z | 61)) ^ z;
    return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
  };
}

export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

const HUE_PAIRS: ReadonlyArray<readonly [number, number]> = [
  [188, 226],
  [292, 330],
  [352, 26],
  [236, 276],
  [150, 188],
  [336, 8],
  [208, 248],
  [24, 52],
];

export function huePair(artworkId: string): readonly [number, number] {
  return HUE_PAIRS[fnv1a(artworkId) % HUE_PAIRS.length] ?? [188, 226];
}

type Rgb = [number, number, number];

export function hslToRgb(h: number, s: number, l: number): Rgb {
  const hue = (((h % 360) + 360) % 360) / 360;
  const sat = s / 100;
  const light = l / 100;
  if (sat === 0) return [light * 255, light * 255, light * 255];
  const q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
  const p = 2 * light - q;
  const channel = (t0: number) => {
    let t = t0;
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(hue + 1 / 3) * 255, channel(hue) * 255, channel(hue - 1 / 3) * 255];
}

export function ramp(artworkId: string): Rgb[] {
  const [first, second] = huePair(artworkId);
  return [hslToRgb(first, 45, 8), hslToRgb(first, 58, 26), hslToRgb(second, 68, 52), hslToRgb(second, 80, 74)];
}

const clamp01 = (v: number) => (v < 0 ? 0 : v > 1 ? 1 : v);
const smooth = (t: number) => t * t * (3 - 2 * t);

export interface Haze {
  gridWidth: number;
  gridHeight: number;
  // Opaque RGBA of the grid, row by row.
  grid: Uint8ClampedArray<ArrayBuffer>;
  // One draw per canvas pixel, row by row, for the grain.
  grain: () => number;
}

// The haze of an artwork for a canvas of width × height pixels.
export function haze(artworkId: string, width: number, height: number): Haze {
  const next = generator(hash32(`haze:${artworkId}`));
  const table = new Float64Array(65536);
  for (let i = 0; i < table.length; i++) table[i] = next() * 2 - 1;
  const aspect = width / height;
  const r = 100 * next();
  const cx = aspect * (0.3 + 0.4 * next());
  const cy = 0.3 + 0.4 * next();

  const lattice = (x: number, y: number) => table[(x & 255) + 256 * (y & 255)] ?? 0;
  const noise = (x: number, y: number) => {
    const xi = Math.floor(x);
    const yi = Math.floor(y);
    const sx = smooth(x - xi);
    const sy = smooth(y - yi);
    const top = lattice(xi, yi) + (lattice(xi + 1, yi) - lattice(xi, yi)) * sx;
    const bottom = lattice(xi, yi + 1) + (lattice(xi + 1, yi + 1) - lattice(xi, yi + 1)) * sx;
    return top + (bottom - top) * sy;
  };
  const field = (x: number, y: number) => {
    const v = clamp01(
      (0.65 * noise(1.5 * x + r, 1.5 * y + r) +
        0.3 * noise(3.1 * x, 3.1 * y + r) -
        0.5 * Math.hypot(x - cx, y - cy) +
        0.7) /
        1.1,
    );
    return clamp01(0.9 * v + 0.045 * Math.sin(10 * Math.PI * v));
  };

  const gridWidth = Math.max(24, Math.round(width / 4));
  const gridHeight = Math.max(24, Math.round(height / 4));
  const values = new Float64Array(gridWidth * gridHeight);
  let low = Infinity;
  let high = -Infinity;
  for (let j = 0; j < gridHeight; j++) {
    for (let i = 0; i < gridWidth; i++) {
      const v = field(((i + 0.5) / gridWidth) * aspect, (j + 0.5) / gridHeight);
      values[j * gridWidth + i] = v;
      if (v < low) low = v;
      if (v > high) high = v;
    }
  }
  const spread = Math.max(0.2, high - low);
  const colours = ramp(artworkId);
  const grid = new Uint8ClampedArray(gridWidth * gridHeight * 4);
  for (let k = 0; k < values.length; k++) {
    const t = (0.04 + 0.92 * (((values[k] ?? 0) - low) / spread)) * 3;
    const index = Math.min(2, Math.max(0, Math.floor(t)));
    const f = t - index;
    const a = colours[index] as Rgb;
    const b = colours[index + 1] as Rgb;
    grid[k * 4] = a[0] + (b[0] - a[0]) * f;
    grid[k * 4 + 1] = a[1] + (b[1] - a[1]) * f;
    grid[k * 4 + 2] = a[2] + (b[2] - a[2]) * f;
    grid[k * 4 + 3] = 255;
  }
  return { gridWidth, gridHeight, grid, grain: next };
}

// Draws the haze on a canvas of the given pixel size; nothing at size 0.
export function drawHaze(canvas: HTMLCanvasElement, artworkId: string, width: number, height: number): void {
  if (width <= 0 || height <= 0) return;
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return;
  const picture = haze(artworkId, width, height);
  const small = document.createElement('canvas');
  small.width = picture.gridWidth;
  small.height = picture.gridHeight;
  const smallContext = small.getContext('2d');
  if (!smallContext) return;
  smallContext.putImageData(new ImageData(picture.grid, picture.gridWidth, picture.gridHeight), 0, 0);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  context.drawImage(small, 0, 0, width, height);
  const pixels = context.getImageData(0, 0, width, height);
  const data = pixels.data;
  for (let p = 0; p < data.length; p += 4) {
    const shift = (picture.grain() - 0.5) * 5;
    data[p] = (data[p] ?? 0) + shift;
    data[p + 1] = (data[p + 1] ?? 0) + shift;
    data[p + 2] = (data[p + 2] ?? 0) + shift;
  }
  context.putImageData(pixels, 0, 0);
}
