// SPDX-License-Identifier: Apache-2.0
// The small line of a machine's average hash rate over the last 24 hours, in its table row.
import { memo } from 'react';

import { useTrend } from '../../app/trendStore';
import { placePoints, polylinePoints } from '../../lib/chartScale';

import './sparkLine.css';

const kWidth = 60;
const kHeight = 24;
const kArea = { left: 2, top: 3, width: kWidth - 4, height: kHeight - 6 };

export const SparkLine = memo(function SparkLine({ ip }: { ip: string }) {
  const { times, averages } = useTrend(ip);
  const placed = placePoints(times, averages, kArea);
  if (placed === null) return null;
  return (
    <svg className="spark-line" width={kWidth} height={kHeight} role="img" aria-label={`Average HashRate trend of ${ip}`}>
      {placed.lines.map((line, i) =>
        line.length === 1 ? (
          <circle key={i} cx={line[0].x} cy={line[0].y} r={1.5} />
        ) : (
          <polyline key={i} points={polylinePoints(line)} />
        ),
      )}
    </svg>
  );
});
