// SPDX-License-Identifier: Apache-2.0
// What the machine drawer shows of one whole record (the record a scan makes): its pools, the
// summary's error figures, the stats reply as key/value groups, and why each cgminer command the
// live read lacks failed. The groups follow the reply as
// it comes, whatever its members are called, so no model's own names live in the page.
import { shownText } from '../../lib/deviceRow';

export interface PoolLine {
  url: unknown;
  user: unknown;
  status: unknown;
  accepted: unknown;
  rejected: unknown;
  stratumActive: unknown;
}

export interface ValueGroup {
  title: string;
  entries: [string, string][];
}

export interface MachineView {
  type: unknown;
  minerType: unknown;
  model: unknown;
  temperature: unknown;
  uptime: unknown;
  pools: PoolLine[];
  hardwareErrors: unknown;
  deviceHardware: unknown;
  deviceRejected: unknown;
  stats: ValueGroup[];
  // [command, why] for each cgminer command that failed, in the order the read sent them.
  cgminerErrors: [string, string][];
}

type Members = Record<string, unknown>;

const kCgminerCommands = ['stats', 'summary', 'pools', 'devdetails'];

function isMembers(value: unknown): value is Members {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function members(value: unknown): Members {
  return isMembers(value) ? value : {};
}

function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function firstOf(reply: unknown, section: string): Members {
  return members(list(members(reply)[section])[0]);
}

// Numbers lose the noise of binary fractions (32481.600000000002 reads 32481.6).
function valueText(value: unknown): string {
  return typeof value === 'number' && Number.isFinite(value) ? String(Number(value.toPrecision(12))) : shownText(value);
}

function entriesOf(value: Members): [string, string][] {
  return Object.entries(value).map(([key, inner]) => [key, valueText(inner)]);
}

// One group per object inside the reply ("STATS 1", "STATS 2", ...), in the reply's order, and
// one for its plain members.
export function valueGroups(reply: unknown): ValueGroup[] {
  const groups: ValueGroup[] = [];
  const plain: [string, string][] = [];
  for (const [name, value] of Object.entries(members(reply))) {
    if (Array.isArray(value) && value.every(isMembers)) {
      value.forEach((element, i) => groups.push({ title: value.length === 1 ? name : `${name} ${i + 1}`, entries: entriesOf(element) }));
    } else if (isMembers(value)) {
      groups.push({ title: name, entries: entriesOf(value) });
    } else {
      plain.push([name, valueText(value)]);
    }
  }
  return plain.length > 0 ? [...groups, { title: 'Other', entries: plain }] : groups;
}

export function machineView(record: unknown): MachineView {
  const whole = members(record);
  const summary = firstOf(whole.summary, 'SUMMARY');
  return {
    type: whole.type,
    minerType: firstOf(whole.stats, 'STATS').Type,
    model: firstOf(whole.devdetails, 'DEVDETAILS').Model,
    temperature: whole.temperature,
    uptime: whole.uptime,
    pools: list(members(whole.pools).POOLS).map((pool) => {
      const p = members(pool);
      return {
        url: p.URL,
        user: p.User,
        status: p.Status,
        accepted: p.Accepted,
        rejected: p.Rejected,
        stratumActive: p['Stratum Active'],
      };
    }),
    hardwareErrors: summary['Hardware Errors'],
    deviceHardware: summary['Device Hardware%'],
    deviceRejected: summary['Device Rejected%'],
    stats: valueGroups(whole.stats),
    cgminerErrors: kCgminerCommands.flatMap((command): [string, string][] => {
      const why = members(whole.cgminerErrors)[command];
      return why === undefined ? [] : [[command, shownText(why)]];
    }),
  };
}
