// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { isDottedIPv4 } from '../../src/lib/ipv4';

describe('isDottedIPv4', () => {
  it.each([
    ['192.168.1.20', true],
    ['0.0.0.0', true],
    ['255.255.255.255', true],
    ['10.0.100.9', true],
    ['256.1.1.1', false],
    ['1.2.3', false],
    ['1.2.3.4.5', false],
    ['01.2.3.4', false],
    ['1.2.3.4 ', false],
    [' 1.2.3.4', false],
    ['1.2.3.4\n', false],
    ['+1.2.3.4', false],
    ['1..3.4', false],
    ['0x7f.0.0.1', false],
    ['http://1.2.3.4/', false],
    ['javascript:alert(1)', false],
    ['', false],
    [16909060, false],
    [null, false],
  ])('%j -> %s', (text, expected) => {
    expect(isDottedIPv4(text)).toBe(expected);
  });
});
