<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BalanceNotice</name>
    <message>
        <source>Traffic balance used up</source>
        <translation type="unfinished">流量餘額已用完</translation>
    </message>
    <message>
        <source>The pool refuses the connections of your ports because the traffic balance is used up. Recharge to go on.</source>
        <translation type="unfinished">代理池因流量餘額用完而拒絕您端口的連接。充值後即可繼續使用。</translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished">稍後</translation>
    </message>
    <message>
        <source>Recharge</source>
        <translation type="unfinished">充值</translation>
    </message>
</context>
<context>
    <name>EngineRefusal</name>
    <message>
        <source>The proxy engine did not understand the request.</source>
        <translation type="unfinished">代理引擎無法理解此請求。</translation>
    </message>
    <message>
        <source>The request is too large for the proxy engine. Change fewer ports at once.</source>
        <translation type="unfinished">請求對代理引擎來說太大，請一次更改較少的端口。</translation>
    </message>
    <message>
        <source>The proxy engine refused a request that looked as if a web page sent it.</source>
        <translation type="unfinished">代理引擎拒絕了一個看似由網頁發出的請求。</translation>
    </message>
    <message>
        <source>The proxy engine does not know this request. It may be older than this application.</source>
        <translation type="unfinished">代理引擎不認識此請求，它可能比本應用舊。</translation>
    </message>
    <message>
        <source>The proxy engine is busy with an earlier change. Try again in a moment.</source>
        <translation type="unfinished">代理引擎正忙於先前的更改，請稍後再試。</translation>
    </message>
    <message>
        <source>The proxy engine could not carry out the request.</source>
        <translation type="unfinished">代理引擎無法執行此請求。</translation>
    </message>
    <message>
        <source>The request to the proxy engine was incomplete.</source>
        <translation type="unfinished">發送給代理引擎的請求不完整。</translation>
    </message>
    <message>
        <source>The configuration is not valid JSON.</source>
        <translation type="unfinished">配置不是有效的JSON。</translation>
    </message>
    <message>
        <source>A value of the configuration has the wrong type.</source>
        <translation type="unfinished">配置中有一個值的類型不正確。</translation>
    </message>
    <message>
        <source>Choose a proxy type: Residential Proxies or ISP Proxies.</source>
        <translation type="unfinished">請選擇代理類型：住宅代理或ISP代理。</translation>
    </message>
    <message>
        <source>Choose a session type: Rotating or Sticky.</source>
        <translation type="unfinished">請選擇會話類型：旋轉或粘性。</translation>
    </message>
    <message>
        <source>The session time must be from 1 to 30 minutes.</source>
        <translation type="unfinished">會話時間必須為1到30分鐘。</translation>
    </message>
    <message>
        <source>The proxy number must be from 1 to 1000.</source>
        <translation type="unfinished">代理數量必須為1到1000。</translation>
    </message>
    <message>
        <source>Choose a proxy server region from the list.</source>
        <translation type="unfinished">請從列表中選擇代理服務器區域。</translation>
    </message>
    <message>
        <source>The proxy port was not identified correctly. Reload the list and try again.</source>
        <translation type="unfinished">未能正確識別代理端口，請重新載入列表後再試。</translation>
    </message>
    <message>
        <source>This proxy port no longer exists. Reload the list.</source>
        <translation type="unfinished">此代理端口已不存在，請重新載入列表。</translation>
    </message>
    <message>
        <source>This proxy port&apos;s stored configuration cannot be used. Edit or delete it.</source>
        <translation type="unfinished">此代理端口保存的配置無法使用，請編輯或刪除它。</translation>
    </message>
    <message>
        <source>There are not enough free consecutive ports on this computer. Choose a smaller proxy number.</source>
        <translation type="unfinished">本機沒有足夠的連續空閒端口，請減少代理數量。</translation>
    </message>
    <message>
        <source>No more proxy ports can be created.</source>
        <translation type="unfinished">無法再創建更多代理端口。</translation>
    </message>
    <message>
        <source>This computer cannot open that many ports at once. Choose a smaller proxy number.</source>
        <translation type="unfinished">本機無法同時打開這麼多端口，請減少代理數量。</translation>
    </message>
    <message>
        <source>The open proxy connections leave too few resources for these ports. Close some connections and try again, or choose a smaller proxy number.</source>
        <translation type="unfinished">已打開的代理連接佔用了太多資源，無法開啟這些端口。請關閉部分連接後重試，或減少代理數量。</translation>
    </message>
    <message>
        <source>This port is not served any more. Reload the list.</source>
        <translation type="unfinished">此端口已不再提供服務，請重新載入列表。</translation>
    </message>
    <message>
        <source>The port test could not be started.</source>
        <translation type="unfinished">無法開始端口測試。</translation>
    </message>
</context>
<context>
    <name>IntegrationExamplesPage</name>
    <message>
        <source>Intrgrate Proxy Manager with your code</source>
        <translation type="unfinished">用代碼集成代理管理器</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation type="unfinished">代理端口</translation>
    </message>
    <message>
        <source>Example code for %1</source>
        <translation type="unfinished">%1 示例代碼</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">複製</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">複製成功！</translation>
    </message>
</context>
<context>
    <name>ManualConfigPage</name>
    <message>
        <source>Added since: %1</source>
        <translation type="unfinished">此後添加：%1</translation>
    </message>
    <message>
        <source>Changed since: %1</source>
        <translation type="unfinished">此後修改：%1</translation>
    </message>
    <message>
        <source>Removed since: %1</source>
        <translation type="unfinished">此後刪除：%1</translation>
    </message>
    <message>
        <source>Manual configuration</source>
        <translation type="unfinished">手動配置</translation>
    </message>
    <message>
        <source>Edit config</source>
        <translation type="unfinished">編輯配置</translation>
    </message>
    <message>
        <source>API</source>
        <translation type="unfinished">API</translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished">保存</translation>
    </message>
    <message>
        <source>Add config</source>
        <translation type="unfinished">添加配置</translation>
    </message>
    <message>
        <source>Get All Config</source>
        <translation type="unfinished">獲取所有配置</translation>
    </message>
    <message>
        <source>Delete Config</source>
        <translation type="unfinished">刪除配置</translation>
    </message>
    <message>
        <source>Switch IP</source>
        <translation type="unfinished">切換IP</translation>
    </message>
    <message>
        <source>Change Config</source>
        <translation type="unfinished">改變配置</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation type="unfinished">提取</translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished">地址</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">複製</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">複製成功！</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation type="unfinished">打開鏈接</translation>
    </message>
    <message>
        <source>Request parameters</source>
        <translation type="unfinished">請求參數</translation>
    </message>
    <message>
        <source>Parameters name</source>
        <translation type="unfinished">參數名稱</translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished">類型</translation>
    </message>
    <message>
        <source>Required</source>
        <translation type="unfinished">必須</translation>
    </message>
    <message>
        <source>Explantion</source>
        <translation type="unfinished">解釋</translation>
    </message>
    <message>
        <source>The ports changed since this page was loaded:</source>
        <translation type="unfinished">此頁面載入後，端口已有變化：</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished">提示</translation>
    </message>
    <message>
        <source>Saving now replaces them with this page&apos;s text. Reload to edit the current list.</source>
        <translation type="unfinished">現在保存將以此頁面的文本取代它們。重新載入可編輯當前列表。</translation>
    </message>
    <message>
        <source>Keep editing</source>
        <translation type="unfinished">繼續編輯</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation type="unfinished">重新載入</translation>
    </message>
    <message>
        <source>Save anyway</source>
        <translation type="unfinished">仍然保存</translation>
    </message>
</context>
<context>
    <name>PageBackLink</name>
    <message>
        <source>Back</source>
        <translation type="unfinished">返回</translation>
    </message>
</context>
<context>
    <name>PersonalCenter</name>
    <message>
        <source>Traffic Balance:</source>
        <translation type="unfinished">流量餘額：</translation>
    </message>
    <message>
        <source>Opens the recharge page</source>
        <translation type="unfinished">打開充值頁面</translation>
    </message>
    <message>
        <source>Used since sign-in: ≈ %1</source>
        <translation type="unfinished">登錄後已用：≈ %1</translation>
    </message>
    <message>
        <source>An estimate from this computer&apos;s counts</source>
        <translation type="unfinished">按本機的計數估算</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished">退出</translation>
    </message>
</context>
<context>
    <name>PortDetails</name>
    <message>
        <source>Busy: another program holds the port</source>
        <translation type="unfinished">被佔用：另一個程序佔用了該端口</translation>
    </message>
    <message>
        <source>Waiting for file descriptors: listens by itself once connections close</source>
        <translation type="unfinished">等待文件描述符：連接關閉後自動開始監聽</translation>
    </message>
    <message>
        <source>Failing: the last connection was refused</source>
        <translation type="unfinished">失敗：最近一次連接被拒絕</translation>
    </message>
    <message>
        <source>Serving</source>
        <translation type="unfinished">正在服務</translation>
    </message>
    <message>
        <source>Waiting for the engine&apos;s figures</source>
        <translation type="unfinished">正在等待引擎的數據</translation>
    </message>
    <message>
        <source>Rotating: a new exit for every connection</source>
        <translation type="unfinished">旋轉：每個連接使用新的出口</translation>
    </message>
    <message>
        <source>Sticky: none yet (opened with the first connection)</source>
        <translation type="unfinished">粘性：暫無（首個連接時建立）</translation>
    </message>
    <message>
        <source>Sticky: %1 and %2 more</source>
        <translation type="unfinished">粘性：%1 等另外 %2 個</translation>
    </message>
    <message>
        <source>Sticky: %1</source>
        <translation type="unfinished">粘性：%1</translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished">無</translation>
    </message>
    <message>
        <source>Exit %1</source>
        <translation type="unfinished">出口 %1</translation>
    </message>
    <message>
        <source>The engine did not answer: %1</source>
        <translation type="unfinished">引擎沒有回應：%1</translation>
    </message>
    <message>
        <source>No answer within %1 s</source>
        <translation type="unfinished">%1 秒內沒有回應</translation>
    </message>
    <message>
        <source>Sign in to test a port</source>
        <translation type="unfinished">請先登錄再測試端口</translation>
    </message>
    <message>
        <source>Failed (%1): %2</source>
        <translation type="unfinished">失敗（%1）：%2</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation type="unfinished">失敗：%1</translation>
    </message>
    <message>
        <source>Out of date: the exit IP has changed since this test. Test again.</source>
        <translation type="unfinished">已過時：測試後出口IP已更換。請重新測試。</translation>
    </message>
    <message>
        <source>Out of date: the port&apos;s settings changed since this test. Test again.</source>
        <translation type="unfinished">已過時：測試後端口設置已更改。請重新測試。</translation>
    </message>
    <message>
        <source>Session %1</source>
        <translation type="unfinished">會話 %1</translation>
    </message>
    <message>
        <source>No session (rotating)</source>
        <translation type="unfinished">無會話（旋轉）</translation>
    </message>
    <message>
        <source>Round trip %1</source>
        <translation type="unfinished">往返 %1</translation>
    </message>
    <message>
        <source>Port %1</source>
        <translation type="unfinished">端口 %1</translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished">狀態</translation>
    </message>
    <message>
        <source>Open connections</source>
        <translation type="unfinished">打開的連接</translation>
    </message>
    <message>
        <source>Now</source>
        <translation type="unfinished">當前速率</translation>
    </message>
    <message>
        <source>This session</source>
        <translation type="unfinished">本次登錄</translation>
    </message>
    <message>
        <source>Session</source>
        <translation type="unfinished">會話</translation>
    </message>
    <message>
        <source>Last error</source>
        <translation type="unfinished">最近錯誤</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">複製成功！</translation>
    </message>
    <message>
        <source>Last minute</source>
        <translation type="unfinished">最近一分鐘</translation>
    </message>
    <message>
        <source>up</source>
        <translation type="unfinished">上行</translation>
    </message>
    <message>
        <source>down</source>
        <translation type="unfinished">下行</translation>
    </message>
    <message>
        <source>Peak %1</source>
        <translation type="unfinished">峰值 %1</translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished">測試</translation>
    </message>
    <message>
        <source>Fetching the IP echo through the port…</source>
        <translation type="unfinished">正在通過端口獲取IP回顯…</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">複製</translation>
    </message>
</context>
<context>
    <name>PortFailure</name>
    <message>
        <source>another program holds it</source>
        <translation type="unfinished">另一個程序佔用了該端口</translation>
    </message>
    <message>
        <source>waiting for file descriptors</source>
        <translation type="unfinished">正在等待文件描述符</translation>
    </message>
    <message>
        <source>it could not take a connection</source>
        <translation type="unfinished">無法接受連接</translation>
    </message>
    <message>
        <source>the pool could not be reached</source>
        <translation type="unfinished">無法連接到代理池</translation>
    </message>
    <message>
        <source>this computer has no sockets left</source>
        <translation type="unfinished">本機已沒有可用的套接字</translation>
    </message>
    <message>
        <source>the sign-in was refused</source>
        <translation type="unfinished">登錄被拒絕</translation>
    </message>
    <message>
        <source>the traffic balance is used up</source>
        <translation type="unfinished">流量餘額已用完</translation>
    </message>
    <message>
        <source>the pool does not know the chosen area</source>
        <translation type="unfinished">代理池不認識所選地區</translation>
    </message>
    <message>
        <source>the account has too many connections open</source>
        <translation type="unfinished">賬戶打開的連接過多</translation>
    </message>
    <message>
        <source>too many failed sign-ins, the pool waits a while</source>
        <translation type="unfinished">登錄失敗次數過多，代理池暫時不接受登錄</translation>
    </message>
    <message>
        <source>the pool does not connect to this target</source>
        <translation type="unfinished">代理池不連接此目標</translation>
    </message>
    <message>
        <source>the target refused the connection</source>
        <translation type="unfinished">目標拒絕了連接</translation>
    </message>
    <message>
        <source>the target could not be reached</source>
        <translation type="unfinished">無法到達目標</translation>
    </message>
    <message>
        <source>the pool could not read the request</source>
        <translation type="unfinished">代理池無法讀取請求</translation>
    </message>
    <message>
        <source>the pool refused the connection</source>
        <translation type="unfinished">代理池拒絕了連接</translation>
    </message>
    <message>
        <source>the connection failed</source>
        <translation type="unfinished">連接失敗</translation>
    </message>
    <message>
        <source>Port %1: %2</source>
        <translation type="unfinished">端口 %1：%2</translation>
    </message>
    <message>
        <source>Port %1: %2 (%3)</source>
        <translation type="unfinished">端口 %1：%2（%3）</translation>
    </message>
</context>
<context>
    <name>PortRow</name>
    <message>
        <source>ISP Proxies</source>
        <translation type="unfinished">ISP代理</translation>
    </message>
    <message>
        <source>Residential Proxies</source>
        <translation type="unfinished">住宅代理</translation>
    </message>
    <message>
        <source>Rotating</source>
        <translation type="unfinished">旋轉</translation>
    </message>
    <message>
        <source>Sticky</source>
        <translation type="unfinished">粘性</translation>
    </message>
    <message>
        <source>Port %1, %2</source>
        <translation type="unfinished">端口 %1，%2</translation>
    </message>
    <message>
        <source>Details shown</source>
        <translation type="unfinished">詳情已展開</translation>
    </message>
    <message>
        <source>Details hidden</source>
        <translation type="unfinished">詳情已收起</translation>
    </message>
    <message>
        <source>Select port %1</source>
        <translation type="unfinished">選擇端口 %1</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">複製</translation>
    </message>
    <message>
        <source>delete</source>
        <translation type="unfinished">刪除</translation>
    </message>
    <message>
        <source>Edit Configuration</source>
        <translation type="unfinished">編輯配置</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation type="unfinished">提取</translation>
    </message>
    <message>
        <source>Switch IP</source>
        <translation type="unfinished">切換IP</translation>
    </message>
</context>
<context>
    <name>PortRowMenu</name>
    <message>
        <source>Test this port through the pool</source>
        <translation type="unfinished">通過代理池測試此端口</translation>
    </message>
    <message>
        <source>Copy %1</source>
        <translation type="unfinished">複製 %1</translation>
    </message>
    <message>
        <source>Copy every port as %1</source>
        <translation type="unfinished">以 %1 複製所有端口</translation>
    </message>
</context>
<context>
    <name>PortStatusMark</name>
    <message>
        <source>… and %1 more ports</source>
        <translation type="unfinished">……還有 %1 個端口</translation>
    </message>
    <message>
        <source>Busy: another program holds the port</source>
        <translation type="unfinished">被佔用：另一個程序佔用了該端口</translation>
    </message>
    <message>
        <source>Waiting for file descriptors: listens by itself once connections close</source>
        <translation type="unfinished">等待文件描述符：連接關閉後自動開始監聽</translation>
    </message>
    <message>
        <source>Failing: the last connection was refused</source>
        <translation type="unfinished">失敗：最近一次連接被拒絕</translation>
    </message>
    <message>
        <source>Serving</source>
        <translation type="unfinished">正在服務</translation>
    </message>
</context>
<context>
    <name>ProxyListPage</name>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">複製成功！</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished"> 操作</translation>
    </message>
    <message>
        <source>Proxy Name</source>
        <translation type="unfinished">代理名稱</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation type="unfinished">代理端口</translation>
    </message>
    <message>
        <source>Region</source>
        <translation type="unfinished">地區</translation>
    </message>
    <message>
        <source>Proxy Type</source>
        <translation type="unfinished">代理類型</translation>
    </message>
    <message>
        <source>Session Type</source>
        <translation type="unfinished">會話類型</translation>
    </message>
    <message>
        <source>Get proxy</source>
        <translation type="unfinished">獲得代理</translation>
    </message>
    <message>
        <source>Proxy Manager Dashboard</source>
        <translation type="unfinished">代理管理器儀表板</translation>
    </message>
    <message>
        <source>How to use Proxy</source>
        <translation type="unfinished">如何使用代理管理器</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual configuration</source>
        <translation type="unfinished">手動配置</translation>
    </message>
    <message>
        <source>Add new port</source>
        <translation type="unfinished">添加新端口</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished">手動配置</translation>
    </message>
    <message>
        <source>configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Proxy Ports</source>
        <translation type="unfinished">代理端口</translation>
    </message>
    <message>
        <source>Batch delete</source>
        <translation type="unfinished">批量刪除</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation type="unfinished">全選</translation>
    </message>
    <message>
        <source>index</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No proxy ports yet</source>
        <translation type="unfinished">尚無代理端口</translation>
    </message>
    <message>
        <source>Determine whether to batch delete?</source>
        <translation type="unfinished">確定是否批量刪除？</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished">提示</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">取消</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation type="unfinished">確定</translation>
    </message>
</context>
<context>
    <name>Register</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>name@example.com</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Verification Code</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sgin Up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Your personal data shall be processed in accordancewith our?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Privary Policy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Already have an account ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>sign In</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveRefusal</name>
    <message>
        <source>Could not save the proxy configurations</source>
        <translation type="unfinished">無法保存代理配置</translation>
    </message>
    <message>
        <source>there is no space left on the disk</source>
        <translation type="unfinished">磁盤空間不足</translation>
    </message>
    <message>
        <source>the file would be larger than this system allows</source>
        <translation type="unfinished">文件將超出系統允許的大小</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation type="unfinished">磁盤為只讀</translation>
    </message>
    <message>
        <source>there is no permission to write the file</source>
        <translation type="unfinished">沒有寫入該文件的權限</translation>
    </message>
    <message>
        <source>the disk reported an error</source>
        <translation type="unfinished">磁盤報告了錯誤</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation type="unfinished">%1：%2。</translation>
    </message>
    <message>
        <source>Could not save your sign-in on this computer</source>
        <translation type="unfinished">無法在本機保存您的登錄信息</translation>
    </message>
    <message>
        <source>Could not save the area list on this computer</source>
        <translation type="unfinished">無法在本機保存地區列表</translation>
    </message>
</context>
<context>
    <name>Tips</name>
    <message>
        <source>Tips</source>
        <translation type="unfinished">提示</translation>
    </message>
    <message>
        <source>Sign in first to add a proxy port.</source>
        <translation type="unfinished">請先登錄，再添加代理端口。</translation>
    </message>
    <message>
        <source>Rotating residential proxies has been used up,please renew.</source>
        <translation type="unfinished">轮换代理已经用完，请续订。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">取消</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation type="unfinished">確定</translation>
    </message>
</context>
<context>
    <name>addnewport</name>
    <message>
        <source>Random</source>
        <translation type="unfinished">隨機</translation>
    </message>
    <message>
        <source>Residential Proxies</source>
        <translation type="unfinished">住宅代理</translation>
    </message>
    <message>
        <source>ISP Proxies</source>
        <translation type="unfinished">ISP代理</translation>
    </message>
    <message>
        <source>Rotating</source>
        <translation type="unfinished">旋轉</translation>
    </message>
    <message>
        <source>Sticky</source>
        <translation type="unfinished">粘性</translation>
    </message>
    <message>
        <source>Common</source>
        <translation type="unfinished">通用</translation>
    </message>
    <message>
        <source>Unknown country: &quot;%1&quot;. Choose one from the list.</source>
        <translation type="unfinished">未知的國家：&quot;%1&quot;。請從列表中選擇。</translation>
    </message>
    <message>
        <source>%1 has no state &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 沒有州&quot;%2&quot;。請從列表中選擇。</translation>
    </message>
    <message>
        <source>%1 has no city &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 沒有城市&quot;%2&quot;。請從列表中選擇。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; matches several countries. Choose one from the list.</source>
        <translation type="unfinished">&quot;%1&quot; 符合多個國家。請從列表中選擇。</translation>
    </message>
    <message>
        <source>Several states of %1 match &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 有多個州符合&quot;%2&quot;。請從列表中選擇。</translation>
    </message>
    <message>
        <source>Several cities of %1 match &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 有多個城市符合&quot;%2&quot;。請從列表中選擇。</translation>
    </message>
    <message>
        <source>Choose a country before a state or city.</source>
        <translation type="unfinished">請先選擇國家，再選擇州或城市。</translation>
    </message>
    <message>
        <source>Choose %1 from the country list so that its states load.</source>
        <translation type="unfinished">請從國家列表中選擇 %1，以載入它的州。</translation>
    </message>
    <message>
        <source>The country list has not arrived yet; try again in a moment.</source>
        <translation type="unfinished">國家列表尚未載入，請稍後再試。</translation>
    </message>
    <message>
        <source>The proxy engine did not answer. Try again.</source>
        <translation type="unfinished">代理引擎沒有回應，請重試。</translation>
    </message>
    <message>
        <source>Proxy on port</source>
        <translation type="unfinished">端口代理</translation>
    </message>
    <message>
        <source>Proxy Name</source>
        <translation type="unfinished">代理名稱</translation>
    </message>
    <message>
        <source>Proxy Type</source>
        <translation type="unfinished">代理類型</translation>
    </message>
    <message>
        <source>Select Country/Region</source>
        <translation type="unfinished">選擇國家/地區</translation>
    </message>
    <message>
        <source>Select State</source>
        <translation type="unfinished">選擇州</translation>
    </message>
    <message>
        <source>Select City</source>
        <translation type="unfinished">選擇城市</translation>
    </message>
    <message>
        <source>Session Type</source>
        <translation type="unfinished">會話類型</translation>
    </message>
    <message>
        <source>Session Time</source>
        <translation type="unfinished">會話時間</translation>
    </message>
    <message>
        <source>Fewer minutes</source>
        <translation type="unfinished">減少分鐘</translation>
    </message>
    <message>
        <source>More minutes</source>
        <translation type="unfinished">增加分鐘</translation>
    </message>
    <message>
        <source>minute</source>
        <translation type="unfinished">分鐘</translation>
    </message>
    <message>
        <source>Proxy Server Region</source>
        <translation type="unfinished">代理服務器區域</translation>
    </message>
    <message>
        <source>Proxy Number</source>
        <translation type="unfinished">代理數量</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation type="unfinished">保存更改</translation>
    </message>
    <message>
        <source>Create Proxy Port</source>
        <translation type="unfinished">創建代理端口</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">關閉</translation>
    </message>
</context>
<context>
    <name>extractLink</name>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">複製成功！</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">關閉</translation>
    </message>
    <message>
        <source>Extract Link</source>
        <translation type="unfinished">提取鏈接</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation type="unfinished">複製鏈接</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation type="unfinished">打開鏈接</translation>
    </message>
</context>
<context>
    <name>language</name>
    <message>
        <source>Language</source>
        <translation type="unfinished">語言</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">關閉</translation>
    </message>
    <message>
        <source>English </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中文繁體</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>login</name>
    <message>
        <source>The account or password cannot be empty</source>
        <translation type="unfinished">賬戶或密碼不能為空</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">關閉</translation>
    </message>
    <message>
        <source>R5 URAZU</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation type="unfinished">登錄您的賬戶</translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished">郵箱</translation>
    </message>
    <message>
        <source>password</source>
        <translation type="unfinished">密碼</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished">顯示密碼</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished">隱藏密碼</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation type="unfinished">登錄</translation>
    </message>
    <message>
        <source>Google Login</source>
        <translation type="unfinished">谷歌登錄</translation>
    </message>
    <message>
        <source>Don&apos;t have an account yet ?</source>
        <translation type="unfinished">還沒有賬戶？</translation>
    </message>
    <message>
        <source>sign Up</source>
        <translation type="unfinished">注冊</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>ORU Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cek355922</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>login successfully!</source>
        <translation type="unfinished">登錄成功！</translation>
    </message>
    <message>
        <source>out successfully!</source>
        <translation type="unfinished">退出成功！</translation>
    </message>
    <message>
        <source>Signed out on this computer, but the service could not be told.</source>
        <translation type="unfinished">已在本機退出，但無法通知服務。</translation>
    </message>
    <message>
        <source>No application here opens links. The link was copied; paste it into your browser.</source>
        <translation type="unfinished">本機沒有可打開鏈接的應用。鏈接已複製，請粘貼到瀏覽器中。</translation>
    </message>
    <message>
        <source>Switch IP Success!</source>
        <translation type="unfinished">切換ip成功</translation>
    </message>
    <message>
        <source>Alter Success!</source>
        <translation type="unfinished">修改成功！</translation>
    </message>
    <message>
        <source>ORU Proxy Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Proxy Manager</source>
        <translation type="unfinished">顯示代理管理器</translation>
    </message>
    <message>
        <source>Exit Proxy Manager</source>
        <translation type="unfinished">退出代理管理器</translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished">中文</translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished">語言</translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished">登錄</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation type="unfinished">賬戶：%1</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished">最小化</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished">還原</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation type="unfinished">最大化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">關閉</translation>
    </message>
    <message>
        <source>Crawler</source>
        <translation type="unfinished">爬蟲</translation>
    </message>
    <message>
        <source>Proxy Manager</source>
        <translation type="unfinished">代理管理器</translation>
    </message>
    <message>
        <source>Super Proxy</source>
        <translation type="unfinished">超級代理</translation>
    </message>
    <message>
        <source>Peer</source>
        <translation type="unfinished">節點</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation type="unfinished">目標地址</translation>
    </message>
</context>
</TS>
