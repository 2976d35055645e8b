// SPDX-License-Identifier: Apache-2.0
// The body that the Pools tab sends for one device.
import { describe, expect, it } from 'vitest';

import { changePoolsBody, poolForm } from '../../../src/features/pools/poolsRequest';

describe('changePools body', () => {
  it('sends every pool member, ipSuffix, the device and the shared credentials', () => {
    const form = poolForm({ pool1url: 'u1', pool1user: 'w1', pool2url: 'u2', pool2user: 'w2', pool3url: 'u3', pool3user: 'w3', ipSuffix: true });
    expect(changePoolsBody(form, '192.168.1.20', 'krx', { username: 'root', password: 'pw' })).toEqual({
      pool1url: 'u1',
      pool1user: 'w1',
      pool1pwd: '',
      pool2url: 'u2',
      pool2user: 'w2',
      pool2pwd: '',
      pool3url: 'u3',
      pool3user: 'w3',
      pool3pwd: '',
      ipSuffix: true,
      ip: '192.168.1.20',
      username: 'root',
      password: 'pw',
      type: 'krx',
    });
  });

  it.each<[unknown, boolean]>([
    [true, true],
    [false, false],
    [undefined, false],
    ['true', false],
  ])('takes ipSuffix %j as %s', (ipSuffix, sent) => {
    expect(poolForm({ ipSuffix }).ipSuffix).toBe(sent);
  });
});
