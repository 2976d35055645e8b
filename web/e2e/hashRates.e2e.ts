// SPDX-License-Identifier: Apache-2.0
// Hash rates as machines write them, against the real program and a simulated farm whose machines
// each speak one form of the cgminer API: numbers or texts, in the summary or only in the stats
// reply, another short window, TH/s, devices listed under "DEVS", a machine asleep. The program
// also watches the same farm: the page, its CSV export and /metrics show each machine's same rates.
import { readFile } from 'node:fs/promises';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { HashRate } from '../src/lib/hashRate';
import type { Farm } from './support/farm';
import { startJourney, type Journey } from './support/journey';
import { scanToEnd, shownRows, type SocketLog } from './support/operatorPage';
import { waitUntil } from './support/programs';
import { kToolOrigin } from './support/tool';

const kFarm = { first: '127.1.0.120', kr5: 7, krx: 1 };

interface Form {
  ip: string;
  dialect: string;
  asleep?: boolean;
}

const kForms: Form[] = [
  { ip: '127.1.0.120', dialect: 'clean' },
  { ip: '127.1.0.121', dialect: 'textStats' },
  { ip: '127.1.0.122', dialect: 'textSummary' },
  { ip: '127.1.0.123', dialect: 'window20s' },
  { ip: '127.1.0.124', dialect: 'thsUnits' },
  { ip: '127.1.0.125', dialect: 'devs' },
  { ip: '127.1.0.126', dialect: 'textSummary', asleep: true },
  { ip: '127.1.0.127', dialect: 'textStats' },
];

// Rates in whole tens of MH/s, so that two decimals of GH/s write them exactly.
const megahashes = (i: number) => ({ mhs5s: 91_500_000 + i * 1_230_000, mhs5m: 90_250_000 + i * 1_110_000 });

async function prepareFarm(farm: Farm): Promise<void> {
  for (const [i, form] of kForms.entries()) {
    await farm.setState(form.ip, { ...megahashes(i), ...(form.asleep ? { workMask: '0x0' } : {}) });
    await farm.setFaults(form.ip, { dialect: form.dialect });
  }
}

interface Rates {
  realtime: number;
  average: number;
}

// The watch's rates per machine, once its first pass has read every machine of the farm.
async function metricsRates(): Promise<Map<string, Rates>> {
  let text = '';
  await waitUntil(
    "the watch's first pass",
    async () => {
      text = await (await fetch(`${kToolOrigin}/metrics`, { signal: AbortSignal.timeout(5000) })).text();
      return kForms.every((form) => text.includes(`kestrium_machine_up{ip="${form.ip}"`));
    },
    60_000,
  );
  const rates = new Map<string, Rates>();
  const sample = /^kestrium_machine_hash_rate_(5s|average)_hashes_per_second\{ip="([\d.]+)",[^}]*\} (\S+)$/gm;
  for (const [, kind, ip, value] of text.matchAll(sample)) {
    const rate = rates.get(ip) ?? { realtime: NaN, average: NaN };
    rate[kind === '5s' ? 'realtime' : 'average'] = Number(value);
    rates.set(ip, rate);
  }
  return rates;
}

describe('hash rates', () => {
  let journey: Journey;
  let page: Page;
  let scan: SocketLog;

  beforeAll(async () => {
    journey = await startJourney({
      farm: kFarm,
      prepareFarm,
      toolArgs: ['-watch', `${kForms[0].ip}-${kForms.at(-1)!.ip}`, '-every', '1h'],
    });
    page = journey.page;
  });

  afterAll(async () => {
    await journey?.stop();
  });

  it('shows hash rates written as text', async () => {
    scan = await scanToEnd(journey.op, 'range');
    const rows = new Map((await shownRows(page)).map((row) => [row.ip, row]));
    for (const [i, form] of kForms.entries()) {
      const machine = await journey.farm.machine(form.ip);
      const { mhs5s, mhs5m } = form.asleep ? { mhs5s: 0, mhs5m: 0 } : megahashes(i);
      expect({ form: form.dialect, realtime: rows.get(form.ip)?.realtime, average: rows.get(form.ip)?.average }).toEqual({
        form: form.dialect,
        realtime: HashRate(mhs5s),
        average: HashRate(mhs5m),
      });
      expect(rows.get(form.ip)?.name).toBe(`${String(machine.minerType)} ${String(machine.model)}`);
    }
    expect(rows.get('127.1.0.126')?.realtime).toBe('0.00MH/S');
    expect(journey.op.pageErrors).toEqual([]);
  });

  it('gives each machine the same rates on the page, in the CSV and in /metrics', async () => {
    const records = scan.received.flatMap((text) => (JSON.parse(text) as { data: { devices: { ip: string; reading: { hashRate5s: number; hashRateAverage: number } }[] } }).data.devices);
    const reading = new Map(records.map((record) => [record.ip, record.reading]));
    const rows = new Map((await shownRows(page)).map((row) => [row.ip, row]));
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    const lines = (await readFile(await download.path(), 'utf8')).slice(1).split('\r\n').slice(1, -1);
    const csv = new Map(lines.map((line) => line.split(',')).map((cells) => [cells[0], { average: cells[2], realtime: cells[3] }]));
    const metrics = await metricsRates();

    for (const form of kForms) {
      const watched = metrics.get(form.ip);
      expect(watched, form.ip).toBeDefined();
      // The exposition writes 16 significant digits.
      const same = (a: number | undefined, b: number) => a !== undefined && Math.abs(a - b) <= Math.abs(b) * 1e-15;
      expect(same(reading.get(form.ip)?.hashRate5s, watched!.realtime), `${form.ip} real time`).toBe(true);
      expect(same(reading.get(form.ip)?.hashRateAverage, watched!.average), `${form.ip} average`).toBe(true);
      const shown = { realtime: HashRate(watched!.realtime / 1_000_000), average: HashRate(watched!.average / 1_000_000) };
      expect({ ip: form.ip, realtime: rows.get(form.ip)?.realtime, average: rows.get(form.ip)?.average }).toEqual({ ip: form.ip, ...shown });
      expect({ ip: form.ip, ...csv.get(form.ip) }).toEqual({ ip: form.ip, ...shown });
    }
  });
});
