// SPDX-License-Identifier: Apache-2.0
// Places a trend's points in a drawing area: time across (first to last point), value up (lowest
// to highest). Points without a number break the line.

export interface Area {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PlacedPoint {
  x: number;
  y: number;
  time: number;
  value: number;
}

export interface Placed {
  points: PlacedPoint[];
  // Runs of neighbouring points with numbers, each drawn as one line.
  lines: PlacedPoint[][];
  lowest: number;
  highest: number;
}

export function placePoints(times: readonly number[], values: readonly number[], area: Area): Placed | null {
  const known = values.filter((value) => Number.isFinite(value));
  if (known.length === 0) return null;
  const lowest = Math.min(...known);
  const highest = Math.max(...known);
  const first = times[0];
  const span = times[times.length - 1] - first;
  // A flat line sits in the middle; a single point too.
  const yOf = (value: number) =>
    highest === lowest ? area.top + area.height / 2 : area.top + ((highest - value) / (highest - lowest)) * area.height;
  const xOf = (time: number) => (span === 0 ? area.left + area.width / 2 : area.left + ((time - first) / span) * area.width);

  const points: PlacedPoint[] = [];
  const lines: PlacedPoint[][] = [];
  let line: PlacedPoint[] = [];
  times.forEach((time, i) => {
    const value = values[i];
    if (!Number.isFinite(value)) {
      if (line.length > 0) lines.push(line);
      line = [];
      return;
    }
    const point = { x: xOf(time), y: yOf(value), time, value };
    points.push(point);
    line.push(point);
  });
  if (line.length > 0) lines.push(line);
  return { points, lines, lowest, highest };
}

export function polylinePoints(line: readonly PlacedPoint[]): string {
  return line.map(({ x, y }) => `${x.toFixed(1)},${y.toFixed(1)}`).join(' ');
}
