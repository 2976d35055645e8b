// SPDX-License-Identifier: Apache-2.0
// The pool form's members, the body of POST /api/v1/changePools for one device, and the pools
// that device is sent.
import type { Settings } from '../../app/setting';
import type { PoolPair } from './poolCompare';

export const kPoolFieldNames = [
  'pool1url',
  'pool1user',
  'pool1pwd',
  'pool2url',
  'pool2user',
  'pool2pwd',
  'pool3url',
  'pool3user',
  'pool3pwd',
] as const;

export type PoolFieldName = (typeof kPoolFieldNames)[number];
export type PoolForm = Record<PoolFieldName, string> & { ipSuffix: boolean };

// The form as the page keeps it: every field a text (an untouched field is empty), the box
// checked only when it was checked.
export function poolForm(values: Partial<Record<PoolFieldName, unknown>> & { ipSuffix?: unknown }): PoolForm {
  const form = { ipSuffix: values.ipSuffix === true } as PoolForm;
  for (const name of kPoolFieldNames) {
    const value = values[name];
    form[name] = typeof value === 'string' ? value : '';
  }
  return form;
}

export function changePoolsBody(
  form: PoolForm,
  ip: string,
  type: string | undefined,
  { username, password }: Pick<Settings, 'username' | 'password'>,
) {
  return { ...form, ip, username, password, type: type ?? '' };
}

// The program's suffix rule for worker names: "." + third part + "x" + fourth part of the
// address, parts as they stand; null for an address of fewer than four parts.
function workerSuffix(ip: string): string | null {
  const parts = ip.split('.');
  return parts.length < 4 ? null : `.${parts[2]}x${parts[3]}`;
}

// The three pools as the device is sent them: worker names with the suffix when it is asked for.
export function sentPools(form: PoolForm, ip: string): PoolPair[] {
  const suffix = form.ipSuffix ? (workerSuffix(ip) ?? '') : '';
  return ([1, 2, 3] as const).map((pool) => ({ url: form[`pool${pool}url`], user: form[`pool${pool}user`] + suffix }));
}
