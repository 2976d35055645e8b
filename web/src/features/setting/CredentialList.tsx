// SPDX-License-Identifier: Apache-2.0
// The Setting form's further credential pairs: up to kMaxCredentialList of them, which the
// backend's kr5 logins try in turn when a machine refuses the pair above.
import { MinusCircleOutlined, PlusOutlined } from '@ant-design/icons';
import { Button, Col, Form, Input, Row } from 'antd';

import { kMaxCredentialList } from '../../lib/credentials';
import { kSettingRules } from './settingRules';

export function CredentialList() {
  const form = Form.useFormInstance();
  return (
    <Form.List name="authList">
      {(fields, { add, remove }) => (
        <div className="credential-list">
          <div className="credential-list-title">More credentials, tried in turn when a machine refuses the ones above</div>
          {fields.map((field, index) => (
            <Row gutter={24} key={field.key} className="credential-pair">
              <Col span={11}>
                <Form.Item name={[field.name, 'username']} rules={kSettingRules.username}>
                  <Input aria-label={`Pair ${index + 1} username`} placeholder="Username" />
                </Form.Item>
              </Col>
              <Col span={11}>
                <Form.Item name={[field.name, 'password']} rules={kSettingRules.password}>
                  <Input.Password aria-label={`Pair ${index + 1} password`} placeholder="Password" autoComplete="new-password" />
                </Form.Item>
              </Col>
              <Col span={2}>
                <Button type="text" icon={<MinusCircleOutlined />} aria-label={`Remove pair ${index + 1}`} onClick={() => remove(field.name)} />
              </Col>
            </Row>
          ))}
          <Button
            icon={<PlusOutlined />}
            disabled={fields.length >= kMaxCredentialList}
            onClick={() => add({ username: form.getFieldValue('username') ?? '', password: '' })}
          >
            Add credentials
          </Button>
        </div>
      )}
    </Form.List>
  );
}
