// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { machineView, valueGroups } from '../../../src/features/machine/machineRecord';
import { kMachineRecord } from './fixture';

describe('machineView', () => {
  it('takes type, model, every pool, the error figures and the stats groups from the record', () => {
    const view = machineView(kMachineRecord);
    expect(view).toMatchObject({
      type: 'kr5',
      minerType: 'Rig 7',
      model: 'S7',
      temperature: 81.5,
      uptime: 7200,
      hardwareErrors: 12,
      deviceHardware: 0.0001,
      deviceRejected: 0.2,
    });
    expect(view.pools).toHaveLength(4);
    expect(view.pools[1]).toEqual({
      url: 'stratum+tcp://b:3333',
      user: 'w.2',
      status: 'Dead',
      accepted: 0,
      rejected: 0,
      stratumActive: false,
    });
    expect(view.stats.map((group) => group.title)).toEqual(['STATUS', 'STATS 1', 'STATS 2', 'Other']);
  });

  it('leaves everything out that a record without cgminer replies lacks', () => {
    expect(machineView({ ip: '10.0.0.8', type: 'krx', temperature: null })).toEqual({
      type: 'krx',
      minerType: undefined,
      model: undefined,
      temperature: null,
      uptime: undefined,
      pools: [],
      hardwareErrors: undefined,
      deviceHardware: undefined,
      deviceRejected: undefined,
      stats: [],
      cgminerErrors: [],
    });
  });

  it('lists why each cgminer command failed, in the order they are sent', () => {
    const view = machineView({ ...kMachineRecord, cgminerErrors: { pools: 'read tcp: i/o timeout', summary: 'json: bad', other: 'x' } });
    expect(view.cgminerErrors).toEqual([
      ['summary', 'json: bad'],
      ['pools', 'read tcp: i/o timeout'],
    ]);
  });
});

describe('valueGroups', () => {
  it('lists the members of each object in the order they come, as text', () => {
    expect(valueGroups({ STATS: [{ b: 2, a: 'x', rate: 32481.600000000002, nested: { c: [1, 2] }, flag: true, none: null }] })).toEqual([
      {
        title: 'STATS',
        entries: [
          ['b', '2'],
          ['a', 'x'],
          ['rate', '32481.6'],
          ['nested', '{"c":[1,2]}'],
          ['flag', 'true'],
          ['none', ''],
        ],
      },
    ]);
  });

  it.each([['not a reply'], [null], [[1, 2]]])('gives no group for %j', (reply) => {
    expect(valueGroups(reply)).toEqual([]);
  });

  it('keeps a list of plain values as one member', () => {
    expect(valueGroups({ list: [1, 'two'] })).toEqual([{ title: 'Other', entries: [['list', '[1,"two"]']] }]);
  });
});
