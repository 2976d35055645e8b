// SPDX-License-Identifier: Apache-2.0
import { describe, expect, it } from 'vitest';

import { poolDifferences, sameUrl, type PoolPair } from '../../../src/features/pools/poolCompare';
import { poolForm, sentPools } from '../../../src/features/pools/poolsRequest';

describe('sameUrl', () => {
  it.each<[string, string, string, boolean]>([
    ['identical', 'stratum+tcp://pool.example:3333', 'stratum+tcp://pool.example:3333', true],
    ['spaces around either', '  stratum+tcp://pool.example:3333 ', 'stratum+tcp://pool.example:3333\t', true],
    ['scheme in capitals', 'STRATUM+TCP://pool.example:3333', 'stratum+tcp://pool.example:3333', true],
    ['host in capitals', 'stratum+tcp://Pool.EXAMPLE:3333', 'stratum+tcp://pool.example:3333', true],
    ['host without a scheme', 'Pool.Example:3333', 'pool.example:3333', true],
    ['path keeps its case', 'stratum+tcp://pool.example:3333/Worker', 'stratum+tcp://pool.example:3333/worker', false],
    ['query keeps its case', 'stratum+tcp://pool.example:3333?Key=A', 'stratum+tcp://pool.example:3333?key=a', false],
    ['user name before @ keeps its case', 'stratum+tcp://Acct@pool.example', 'stratum+tcp://acct@pool.example', false],
    ['host case after a user name', 'stratum+tcp://acct@POOL.example', 'stratum+tcp://acct@pool.example', true],
    ['another port', 'stratum+tcp://pool.example:3333', 'stratum+tcp://pool.example:443', false],
    ['another scheme', 'stratum+tcp://pool.example:3333', 'stratum+ssl://pool.example:3333', false],
    ['scheme left out on one side', 'stratum+tcp://pool.example:3333', 'pool.example:3333', false],
    ['space inside', 'stratum+tcp://pool.example: 3333', 'stratum+tcp://pool.example:3333', false],
  ])('%s', (_name, sent, read, same) => {
    expect(sameUrl(sent, read)).toBe(same);
    expect(sameUrl(read, sent)).toBe(same);
  });
});

const kForm = poolForm({
  pool1url: 'stratum+tcp://one:3333',
  pool1user: 'acct.rig',
  pool2url: 'stratum+tcp://two:3333',
  pool2user: 'acct.rig',
  pool3url: 'stratum+tcp://three:3333',
  pool3user: 'backup',
});

const listed = (users: string[], urls = ['stratum+tcp://one:3333', 'stratum+tcp://two:3333', 'stratum+tcp://three:3333']) =>
  users.map((user, i) => ({ url: urls[i], user }));

describe('poolDifferences of the pools sent to 192.168.12.34', () => {
  it.each<[string, boolean, PoolPair[], string[]]>([
    ['as sent', false, listed(['acct.rig', 'acct.rig', 'backup']), []],
    ['with the suffix', true, listed(['acct.rig.12x34', 'acct.rig.12x34', 'backup.12x34']), []],
    [
      'suffix asked for, machine without it',
      true,
      listed(['acct.rig', 'acct.rig.12x34', 'backup.12x34']),
      ['Pool1 Worker: sent "acct.rig.12x34", read "acct.rig"'],
    ],
    [
      'worker in another case',
      false,
      listed(['Acct.rig', 'acct.rig', 'backup']),
      ['Pool1 Worker: sent "acct.rig", read "Acct.rig"'],
    ],
    ['worker with a space', false, listed(['acct.rig', 'acct.rig ', 'backup']), ['Pool2 Worker: sent "acct.rig", read "acct.rig "']],
    [
      'old pools kept',
      false,
      listed(['old', 'acct.rig', 'backup'], ['stratum+tcp://old:3333', 'stratum+tcp://TWO:3333', 'stratum+tcp://three:3333']),
      ['Pool1 URL: sent "stratum+tcp://one:3333", read "stratum+tcp://old:3333"', 'Pool1 Worker: sent "acct.rig", read "old"'],
    ],
    ['a pool missing', false, listed(['acct.rig', 'acct.rig']), ['Pool3: missing on the machine']],
  ])('%s', (_name, ipSuffix, read, differences) => {
    expect(poolDifferences(sentPools({ ...kForm, ipSuffix }, '192.168.12.34'), read)).toEqual(differences);
  });
});
