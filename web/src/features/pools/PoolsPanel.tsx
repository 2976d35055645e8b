// SPDX-License-Identifier: Apache-2.0
// The Pools tab: three pools for the selected devices, one request per device; a device that
// accepts has its pools read back (poolChecks). The submitted form is stored and is the form's
// start after a reload.
import { Button, Checkbox, Col, Form, Input, Row } from 'antd';
import { useState } from 'react';

import { runPerDevice } from '../../app/actionStatuses';
import { usePageState } from '../../app/pageState';
import { useSetting } from '../../app/setting';
import { useActionAllowed } from '../../app/useActionAllowed';
import { isSuccess, post } from '../../lib/request';
import { saveToolData } from '../../lib/toolData';
import { useToolData } from '../../lib/useToolData';
import { startPoolChecks } from './poolChecks';
import { changePoolsBody, poolForm, sentPools, type PoolForm } from './poolsRequest';

import './pools.css';

const kPools = [1, 2, 3] as const;

export function PoolsPanel() {
  const [form] = Form.useForm<PoolForm>();
  const allowed = useActionAllowed();
  const [busy, setBusy] = useState(false);
  const [startValues, setStartValues] = useState<PoolForm | null>(null);

  useToolData((data) => setStartValues(poolForm(data)));

  const submit = async (values: PoolForm) => {
    const pools = poolForm(values);
    void saveToolData(pools);
    const { selectedRows, selectedRowsType } = usePageState.getState();
    const credentials = useSetting.getState();
    setBusy(true);
    // A machine that accepted the change has its pools read back, beside the action's statuses.
    const checkPools = startPoolChecks();
    await runPerDevice(selectedRows, async (ip) => {
      const reply = await post('/api/v1/changePools', changePoolsBody(pools, ip, selectedRowsType[ip], credentials));
      if (isSuccess(reply)) checkPools(ip, sentPools(pools, ip));
      return reply;
    });
    setBusy(false);
  };

  // The form appears once its stored start is read, so nothing typed is overwritten.
  if (!startValues) return null;
  return (
    <Form
      form={form}
      className="pools-form"
      layout="vertical"
      autoComplete="off"
      requiredMark={false}
      initialValues={startValues}
      onFinish={submit}
    >
      <Row gutter={[24, 16]}>
        {kPools.map((pool) => [
          <Col span={8} key={`url${pool}`}>
            <Form.Item label={`Pool${pool} URL`} name={`pool${pool}url`} rules={[{ required: true, message: 'Please input URL' }]}>
              <Input />
            </Form.Item>
          </Col>,
          <Col span={8} key={`user${pool}`}>
            <Form.Item label={`Pool${pool} Worker`} name={`pool${pool}user`} rules={[{ required: true, message: 'Please input worker' }]}>
              <Input />
            </Form.Item>
          </Col>,
          <Col span={8} key={`pwd${pool}`}>
            <Form.Item label={`Pool${pool} Password`} name={`pool${pool}pwd`}>
              <Input.Password autoComplete="new-password" />
            </Form.Item>
          </Col>,
        ])}
      </Row>
      <div className="pools-submit">
        <Form.Item name="ipSuffix" valuePropName="checked">
          <Checkbox>IP Suffix</Checkbox>
        </Form.Item>
        <Form.Item>
          <Button type="primary" htmlType="submit" loading={busy} disabled={!allowed && !busy}>
            Change Pools
          </Button>
        </Form.Item>
      </div>
    </Form>
  );
}
