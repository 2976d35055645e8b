// The bodies that the Pools and Upgrade tabs send for one device.
import { describe, expect, it, vi } from 'vitest';

import { changePoolsBody, poolForm } from '../../../src/features/pools/poolsRequest';
import { sendUpgrade, upgradeForm } from '../../../src/features/upgrade/upgradeRequest';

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

describe('upgrade request', () => {
  it('posts the file, then username and password, with ip and keepSettings in the query', async () => {
    const fetchMock = vi.fn(async () => new Response('{"code":200}'));
    vi.stubGlobal('fetch', fetchMock);
    const file = new File(['firmware bytes'], 'kr5 "v2".bin');
    const form = upgradeForm(file, { username: 'admin', password: '' });

    await sendUpgrade('192.168.1.20', false, form);

    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/upgrade?ip=192.168.1.20&keepSettings=false');
    expect(init.method).toBe('POST');
    const body = init.body as FormData;
    expect([...body.keys()]).toEqual(['file', 'username', 'password']);
    const sentFile = body.get('file') as File;
    expect(sentFile.name).toBe('kr5 "v2".bin');
    expect(await sentFile.text()).toBe('firmware bytes');
    expect(body.get('username')).toBe('admin');
    expect(body.get('password')).toBe('');
  });
});
