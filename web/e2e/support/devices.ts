// Device records as a scan of the simulated farm sends them.

export function deviceRecord(ip: string, type: 'kr5' | 'krx', average: number, temperature: number | null) {
  return {
    ip,
    type,
    temperature,
    uptime: 86_400,
    stats: { STATS: [{ Type: type === 'kr5' ? 'KR5 Pro' : 'KRX' }] },
    devdetails: { DEVDETAILS: [{ Model: 'S1' }] },
    summary: { SUMMARY: [{ 'MHS 5m': average, 'MHS 5s': average * 1.01 }] },
    pools: {
      POOLS: [
        { URL: 'stratum+tcp://127.1.0.200:3333' },
        { URL: 'stratum+tcp://127.1.0.201:3333' },
        { URL: 'stratum+tcp://127.1.0.202:3333' },
      ],
    },
  };
}

export function progressMessage(devices: unknown[], progress: number): string {
  return JSON.stringify({ code: 200, data: { devices, progress }, message: 'OK' });
}
