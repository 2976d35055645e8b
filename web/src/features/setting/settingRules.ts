// SPDX-License-Identifier: Apache-2.0
// The rules of the Setting form. The two temperatures are checked against each other, and each
// field names the other as a dependency, so their messages come and go together. Equal limits
// are allowed.
import type { FormRule } from 'antd';

type RuleObject = Exclude<FormRule, (...args: never[]) => unknown>;

// antd puts the field's member name in place of ${name}.
const kRequired: FormRule = { required: true, message: "'${name}' is required" };

type FieldValue = (name: string) => unknown;

function pairRule(other: string, holds: (value: number, otherValue: number) => boolean, message: string) {
  return ({ getFieldValue }: { getFieldValue: FieldValue }): RuleObject => ({
    validator: async (_, value: unknown) => {
      const otherValue = getFieldValue(other);
      if (typeof value !== 'number' || typeof otherValue !== 'number' || holds(value, otherValue)) return;
      throw new Error(message);
    },
  });
}

export const kSettingRules: Record<string, FormRule[]> = {
  username: [{ required: true, message: 'Please input your username!' }],
  password: [{ required: true, message: 'Please input your password!' }],
  hashRateLower: [kRequired],
  temperatureLower: [kRequired, pairRule('temperatureUpper', (lower, upper) => lower <= upper, "must lower than 'TemperatureUpper'")],
  temperatureUpper: [kRequired, pairRule('temperatureLower', (upper, lower) => upper >= lower, "must higher than 'TemperatureLower'")],
};
