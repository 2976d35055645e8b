// SPDX-License-Identifier: Apache-2.0
// The simulated farm for the journeys: kestrium-farmsim on consecutive addresses of 127.1.0.x
// (kr5 machines first, then krx), its control API to read and change a machine, and the IP
// report datagram.
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { kBuildDir, startProgram, type Program } from './programs';

const kFarmsim = join(kBuildDir, 'tools', 'farmsim', 'kestrium-farmsim');
const kReadyMs = 30_000;
const kControlMs = 10_000;
// The journeys' own range; the other 127.1.x ranges belong to the C++ farm tests.
const kJourneyRange = /^127\.1\.0\.\d{1,3}$/;

export interface Pool {
  url: string;
  user: string;
  pwd: string;
}

// The last image a machine received.
export interface Firmware {
  size: number;
  sha256: string;
  fileName: string;
  keepSettings: string | null;
  accepted: boolean;
  count: number;
}

export interface MachineState {
  ip: string;
  family: 'kr5' | 'krx';
  mhs5s: number;
  mhs5m: number;
  temperature: number | null;
  uptime: number | null;
  pools: Pool[];
  led: boolean;
  rebootCount: number;
  firmware: Firmware | null;
  requests: Record<string, number>;
  lastRequests: Record<string, { method: string; target: string; body: string }>;
  [member: string]: unknown;
}

export interface FarmOptions {
  first: string;
  kr5: number;
  krx: number;
  demo?: boolean;
  // The kr5 machines' web passwords, taken in turn in address order.
  kr5Passwords?: string[];
  // Further options of kestrium-farmsim (say, --reboot-seconds 1).
  args?: string[];
}

export interface Farm {
  // Every machine's address, kr5 first.
  addresses: string[];
  kr5: string[];
  krx: string[];
  machine: (ip: string) => Promise<MachineState>;
  setState: (ip: string, members: Record<string, unknown>) => Promise<MachineState>;
  setFaults: (ip: string, faults: Record<string, unknown>) => Promise<MachineState>;
  reset: () => Promise<void>;
  // Moves every machine's hash rates and temperature one step (farmsim's drift).
  driftStep: () => Promise<void>;
  // Sends {"ip","mac"} to the tool's report listener on 127.0.0.1:16007, from the loopback
  // address `from` when given.
  report: (ip: string, mac: string, from?: string) => Promise<void>;
  stop: () => Promise<number | null>;
}

export function assertJourneyAddress(ip: string): void {
  if (!kJourneyRange.test(ip)) throw new Error(`${ip} is outside the journeys' range 127.1.0.x`);
}

function addressesFrom(first: string, count: number): string[] {
  const parts = first.split('.').map(Number);
  return Array.from({ length: count }, (_, i) => {
    const ip = `${parts[0]}.${parts[1]}.${parts[2]}.${parts[3] + i}`;
    assertJourneyAddress(ip);
    return ip;
  });
}

export async function startFarm(options: FarmOptions): Promise<Farm> {
  const addresses = addressesFrom(options.first, options.kr5 + options.krx);
  const args = ['--first', options.first, '--kr5', String(options.kr5), '--krx', String(options.krx)];
  if (options.demo) args.push('--demo');
  if (options.kr5Passwords) args.push('--kr5-passwords', options.kr5Passwords.join(','));
  if (options.args) args.push(...options.args);
  const { program, match } = await startProgram(kFarmsim, {
    name: 'kestrium-farmsim',
    args,
    ready: /^control (127\.0\.0\.1:\d+)$/,
    timeoutMs: kReadyMs,
  });
  return farmClient(program, match[1], addresses, options.kr5);
}

function farmClient(program: Program, control: string, addresses: string[], kr5Count: number): Farm {
  const call = async (method: string, path: string, body?: unknown) => {
    const reply = await fetch(`http://${control}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(kControlMs),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`farmsim ${method} ${path}: ${reply.status} ${text}`);
    return JSON.parse(text) as unknown;
  };
  return {
    addresses,
    kr5: addresses.slice(0, kr5Count),
    krx: addresses.slice(kr5Count),
    machine: async (ip) => (await call('GET', `/machines/${ip}`)) as MachineState,
    setState: async (ip, members) => (await call('PATCH', `/machines/${ip}`, members)) as MachineState,
    setFaults: async (ip, faults) => (await call('PATCH', `/machines/${ip}/faults`, faults)) as MachineState,
    reset: async () => {
      await call('POST', '/reset');
    },
    driftStep: async () => {
      await call('POST', '/drift/step');
    },
    report: async (ip, mac, from) => {
      const source = from === undefined ? [] : ['--from', from];
      await promisify(execFile)(kFarmsim, ['report', '--ip', ip, '--mac', mac, ...source], { timeout: kControlMs });
    },
    stop: program.stop,
  };
}
