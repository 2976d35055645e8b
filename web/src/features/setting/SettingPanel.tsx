// SPDX-License-Identifier: Apache-2.0
// The Setting tab: device credentials, further credential pairs and alarm thresholds. Saving puts
// them into the shared settings (the pairs: into the stored record and the backend only), then
// confirms after a second whatever the backend answered.
import { App, Button, Col, Form, Input, InputNumber, Row } from 'antd';
import { useEffect, useRef, useState } from 'react';

import { useSetting, type Settings } from '../../app/setting';
import { sendCredentialList, sendCredentials, type CredentialPair } from '../../lib/credentials';
import { saveToolData, type ToolData } from '../../lib/toolData';
import { useToolData } from '../../lib/useToolData';
import { CredentialList } from './CredentialList';
import { kSettingRules } from './settingRules';

import './setting.css';

const kSaveSpinnerMs = 1000;

const kSettingNames = ['username', 'password', 'hashRateLower', 'temperatureLower', 'temperatureUpper'] as const;

type SettingValues = Settings & { authList?: CredentialPair[] };

// A stored member counts when it is present and not empty or zero.
function startValues(data: ToolData, settings: Settings): SettingValues {
  const values = { ...settings };
  for (const name of kSettingNames) {
    const stored = data[name];
    if (stored) (values as Record<string, unknown>)[name] = stored;
  }
  return { ...values, authList: data.authList ?? [] };
}

export function SettingPanel() {
  const { message } = App.useApp();
  const [form] = Form.useForm<SettingValues>();
  const [saving, setSaving] = useState(false);
  const [start, setStart] = useState<SettingValues | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  useToolData((data) => setStart(startValues(data, useSetting.getState())));
  useEffect(() => () => clearTimeout(timer.current), []);

  const save = (values: SettingValues) => {
    const settings: Settings = {
      username: values.username,
      password: values.password,
      hashRateLower: values.hashRateLower,
      temperatureLower: values.temperatureLower,
      temperatureUpper: values.temperatureUpper,
    };
    const authList = (values.authList ?? []).map(({ username, password }) => ({ username, password }));
    useSetting.getState().saveSetting(settings);
    void saveToolData({ ...settings, authList });
    void sendCredentials(settings.username, settings.password);
    void sendCredentialList(authList);
    setSaving(true);
    timer.current = setTimeout(() => {
      setSaving(false);
      message.info('Saved successfully');
    }, kSaveSpinnerMs);
  };

  // The form appears once its stored start is read, so nothing typed is overwritten.
  if (!start) return null;
  return (
    <Form
      form={form}
      className="setting-form"
      layout="vertical"
      colon={false}
      autoComplete="off"
      requiredMark={false}
      initialValues={start}
      onFinish={save}
    >
      <Row gutter={24}>
        <Col span={12}>
          <Form.Item label="Username" name="username" rules={kSettingRules.username}>
            <Input />
          </Form.Item>
        </Col>
        <Col span={12}>
          <Form.Item label="Password" name="password" rules={kSettingRules.password}>
            <Input.Password autoComplete="new-password" />
          </Form.Item>
        </Col>
      </Row>
      <CredentialList />
      <Row gutter={24}>
        <Col span={12}>
          <Form.Item label="HashRate lower limit(TH/s)" name="hashRateLower" rules={kSettingRules.hashRateLower}>
            <InputNumber min={0} className="setting-number" />
          </Form.Item>
        </Col>
      </Row>
      <Row gutter={24}>
        <Col span={12}>
          <Form.Item
            label="Temperature lower limit(℃)"
            name="temperatureLower"
            dependencies={['temperatureUpper']}
            rules={kSettingRules.temperatureLower}
          >
            <InputNumber min={0} max={100} className="setting-number" />
          </Form.Item>
        </Col>
        <Col span={12}>
          <Form.Item
            label="Temperature upper limit(℃)"
            name="temperatureUpper"
            dependencies={['temperatureLower']}
            rules={kSettingRules.temperatureUpper}
          >
            <InputNumber min={0} max={100} className="setting-number" />
          </Form.Item>
        </Col>
      </Row>
      <Button type="primary" htmlType="submit" className="setting-save" loading={saving}>
        Save
      </Button>
    </Form>
  );
}
