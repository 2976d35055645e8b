// SPDX-License-Identifier: Apache-2.0
// A whole machine record as a scan makes it, cut down to what the drawer reads.
export const kMachineRecord = {
  ip: '10.0.0.7',
  type: 'kr5',
  temperature: 81.5,
  uptime: 7200,
  stats: {
    STATUS: [{ STATUS: 'S', Msg: 'CGMiner stats' }],
    STATS: [
      { CGMiner: '4.11.1', Type: 'Rig 7' },
      { ID: 'R0', fan1: 4200, temp1: 80, chain_rate1: 33.5 },
    ],
    id: 1,
  },
  summary: { SUMMARY: [{ 'MHS 5m': 98_000_000, 'Hardware Errors': 12, 'Device Hardware%': 0.0001, 'Device Rejected%': 0.2 }] },
  pools: {
    POOLS: [
      { URL: 'stratum+tcp://a:3333', User: 'w.1', Status: 'Alive', Accepted: 500, Rejected: 1, 'Stratum Active': true },
      { URL: 'stratum+tcp://b:3333', User: 'w.2', Status: 'Dead', Accepted: 0, Rejected: 0, 'Stratum Active': false },
      { URL: 'stratum+tcp://c:3333', User: 'w.3', Status: 'Alive', Accepted: 0, Rejected: 0, 'Stratum Active': false },
      { URL: 'stratum+tcp://d:3333', User: 'w.4', Status: 'Dead', Accepted: 0, Rejected: 0, 'Stratum Active': false },
    ],
  },
  devdetails: { DEVDETAILS: [{ Model: 'S7' }] },
};
