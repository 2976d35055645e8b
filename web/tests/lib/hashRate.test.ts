// SPDX-License-Identifier: Apache-2.0
import { expect, it } from 'vitest';

import { HashRate } from '../../src/lib/hashRate';

it.each<[unknown, string]>([
  [0, '0.00MH/S'],
  [undefined, '-'],
  [null, '-'],
  ['1500', '-'],
  [Number.NaN, '-'],
  [999.5, '999.50MH/S'],
  [1000, '1000.00MH/S'],
  [1000.5, '1.00GH/S'],
  [1_000_000, '1000.00GH/S'],
  [1_500_000, '1.50TH/S'],
  [110_000_000, '110.00TH/S'],
])('HashRate(%j) is %s', (value, text) => {
  expect(HashRate(value)).toBe(text);
});
