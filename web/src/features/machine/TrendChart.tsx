// SPDX-License-Identifier: Apache-2.0
// A trend as a small line chart: the highest and lowest value at the left, the first and last
// bucket's time below, and every point with its time and value as a tooltip.
import { placePoints, polylinePoints } from '../../lib/chartScale';

import './trendChart.css';

const kWidth = 660;
const kHeight = 150;
const kArea = { left: 96, top: 10, width: kWidth - 96 - 16, height: kHeight - 10 - 28 };

// Local time of day, "08:05".
export function clockText(time: number): string {
  const at = new Date(time);
  return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
}

interface TrendChartProps {
  label: string;
  times: readonly number[];
  values: readonly number[];
  format: (value: number) => string;
}

export function TrendChart({ label, times, values, format }: TrendChartProps) {
  const placed = placePoints(times, values, kArea);
  return (
    <figure className="trend-chart">
      <figcaption>{label}</figcaption>
      {placed === null ? (
        <div className="trend-empty">No readings in the last 24 hours</div>
      ) : (
        <svg width={kWidth} height={kHeight} role="img" aria-label={`${label} trend`}>
          <line className="trend-axis" x1={kArea.left} y1={kArea.top} x2={kArea.left} y2={kArea.top + kArea.height} />
          <line
            className="trend-axis"
            x1={kArea.left}
            y1={kArea.top + kArea.height}
            x2={kArea.left + kArea.width}
            y2={kArea.top + kArea.height}
          />
          <text className="trend-label" x={kArea.left - 8} y={kArea.top + 4} textAnchor="end">
            {format(placed.highest)}
          </text>
          <text className="trend-label" x={kArea.left - 8} y={kArea.top + kArea.height} textAnchor="end">
            {format(placed.lowest)}
          </text>
          <text className="trend-label" x={kArea.left} y={kHeight - 8} textAnchor="start">
            {clockText(times[0])}
          </text>
          <text className="trend-label" x={kArea.left + kArea.width} y={kHeight - 8} textAnchor="end">
            {clockText(times[times.length - 1])}
          </text>
          {placed.lines.map((line, i) => (
            <polyline key={i} className="trend-line" points={polylinePoints(line)} />
          ))}
          {placed.points.map((point) => (
            <circle key={point.time} className="trend-point" cx={point.x} cy={point.y} r={2.5}>
              <title>{`${clockText(point.time)} ${format(point.value)}`}</title>
            </circle>
          ))}
        </svg>
      )}
    </figure>
  );
}
