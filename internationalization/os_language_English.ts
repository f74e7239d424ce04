<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BalanceNotice</name>
    <message>
        <source>Traffic balance used up</source>
        <translation type="unfinished">Traffic balance used up</translation>
    </message>
    <message>
        <source>The pool refuses the connections of your ports because the traffic balance is used up. Recharge to go on.</source>
        <translation type="unfinished">The pool refuses the connections of your ports because the traffic balance is used up. Recharge to go on.</translation>
    </message>
    <message>
        <source>Later</source>
        <translation type="unfinished">Later</translation>
    </message>
    <message>
        <source>Recharge</source>
        <translation type="unfinished">Recharge</translation>
    </message>
</context>
<context>
    <name>EngineRefusal</name>
    <message>
        <source>The proxy engine did not understand the request.</source>
        <translation type="unfinished">The proxy engine did not understand the request.</translation>
    </message>
    <message>
        <source>The request is too large for the proxy engine. Change fewer ports at once.</source>
        <translation type="unfinished">The request is too large for the proxy engine. Change fewer ports at once.</translation>
    </message>
    <message>
        <source>The proxy engine refused a request that looked as if a web page sent it.</source>
        <translation type="unfinished">The proxy engine refused a request that looked as if a web page sent it.</translation>
    </message>
    <message>
        <source>The proxy engine does not know this request. It may be older than this application.</source>
        <translation type="unfinished">The proxy engine does not know this request. It may be older than this application.</translation>
    </message>
    <message>
        <source>The proxy engine is busy with an earlier change. Try again in a moment.</source>
        <translation type="unfinished">The proxy engine is busy with an earlier change. Try again in a moment.</translation>
    </message>
    <message>
        <source>The proxy engine could not carry out the request.</source>
        <translation type="unfinished">The proxy engine could not carry out the request.</translation>
    </message>
    <message>
        <source>The request to the proxy engine was incomplete.</source>
        <translation type="unfinished">The request to the proxy engine was incomplete.</translation>
    </message>
    <message>
        <source>The configuration is not valid JSON.</source>
        <translation type="unfinished">The configuration is not valid JSON.</translation>
    </message>
    <message>
        <source>A value of the configuration has the wrong type.</source>
        <translation type="unfinished">A value of the configuration has the wrong type.</translation>
    </message>
    <message>
        <source>Choose a proxy type: Residential Proxies or ISP Proxies.</source>
        <translation type="unfinished">Choose a proxy type: Residential Proxies or ISP Proxies.</translation>
    </message>
    <message>
        <source>Choose a session type: Rotating or Sticky.</source>
        <translation type="unfinished">Choose a session type: Rotating or Sticky.</translation>
    </message>
    <message>
        <source>The session time must be from 1 to 30 minutes.</source>
        <translation type="unfinished">The session time must be from 1 to 30 minutes.</translation>
    </message>
    <message>
        <source>The proxy number must be from 1 to 1000.</source>
        <translation type="unfinished">The proxy number must be from 1 to 1000.</translation>
    </message>
    <message>
        <source>Choose a proxy server region from the list.</source>
        <translation type="unfinished">Choose a proxy server region from the list.</translation>
    </message>
    <message>
        <source>The proxy port was not identified correctly. Reload the list and try again.</source>
        <translation type="unfinished">The proxy port was not identified correctly. Reload the list and try again.</translation>
    </message>
    <message>
        <source>This proxy port no longer exists. Reload the list.</source>
        <translation type="unfinished">This proxy port no longer exists. Reload the list.</translation>
    </message>
    <message>
        <source>This proxy port&apos;s stored configuration cannot be used. Edit or delete it.</source>
        <translation type="unfinished">This proxy port&apos;s stored configuration cannot be used. Edit or delete it.</translation>
    </message>
    <message>
        <source>There are not enough free consecutive ports on this computer. Choose a smaller proxy number.</source>
        <translation type="unfinished">There are not enough free consecutive ports on this computer. Choose a smaller proxy number.</translation>
    </message>
    <message>
        <source>No more proxy ports can be created.</source>
        <translation type="unfinished">No more proxy ports can be created.</translation>
    </message>
    <message>
        <source>This computer cannot open that many ports at once. Choose a smaller proxy number.</source>
        <translation type="unfinished">This computer cannot open that many ports at once. Choose a smaller proxy number.</translation>
    </message>
    <message>
        <source>The open proxy connections leave too few resources for these ports. Close some connections and try again, or choose a smaller proxy number.</source>
        <translation type="unfinished">The open proxy connections leave too few resources for these ports. Close some connections and try again, or choose a smaller proxy number.</translation>
    </message>
    <message>
        <source>This port is not served any more. Reload the list.</source>
        <translation type="unfinished">This port is not served any more. Reload the list.</translation>
    </message>
    <message>
        <source>The port test could not be started.</source>
        <translation type="unfinished">The port test could not be started.</translation>
    </message>
</context>
<context>
    <name>IntegrationExamplesPage</name>
    <message>
        <source>Intrgrate Proxy Manager with your code</source>
        <translation type="unfinished">Intrgrate Proxy Manager with your code</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation type="unfinished">Proxy port</translation>
    </message>
    <message>
        <source>Example code for %1</source>
        <translation type="unfinished">Example code for %1</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">Copy</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">Copy success!</translation>
    </message>
</context>
<context>
    <name>ManualConfigPage</name>
    <message>
        <source>Added since: %1</source>
        <translation type="unfinished">Added since: %1</translation>
    </message>
    <message>
        <source>Changed since: %1</source>
        <translation type="unfinished">Changed since: %1</translation>
    </message>
    <message>
        <source>Removed since: %1</source>
        <translation type="unfinished">Removed since: %1</translation>
    </message>
    <message>
        <source>Manual configuration</source>
        <translation type="unfinished">Manual configuration</translation>
    </message>
    <message>
        <source>Edit config</source>
        <translation type="unfinished">Edit config</translation>
    </message>
    <message>
        <source>API</source>
        <translation type="unfinished">API</translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished">Save</translation>
    </message>
    <message>
        <source>Add config</source>
        <translation type="unfinished">Add config</translation>
    </message>
    <message>
        <source>Get All Config</source>
        <translation type="unfinished">Get All Config</translation>
    </message>
    <message>
        <source>Delete Config</source>
        <translation type="unfinished">Delete Config</translation>
    </message>
    <message>
        <source>Switch IP</source>
        <translation type="unfinished">Switch IP</translation>
    </message>
    <message>
        <source>Change Config</source>
        <translation type="unfinished">Change Config</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation type="unfinished">Extract</translation>
    </message>
    <message>
        <source>Address</source>
        <translation type="unfinished">Address</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">Copy</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">Copy success!</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation type="unfinished">Open Link</translation>
    </message>
    <message>
        <source>Request parameters</source>
        <translation type="unfinished">Request parameters</translation>
    </message>
    <message>
        <source>Parameters name</source>
        <translation type="unfinished">Parameters name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation type="unfinished">Type</translation>
    </message>
    <message>
        <source>Required</source>
        <translation type="unfinished">Required</translation>
    </message>
    <message>
        <source>Explantion</source>
        <translation type="unfinished">Explantion</translation>
    </message>
    <message>
        <source>The ports changed since this page was loaded:</source>
        <translation type="unfinished">The ports changed since this page was loaded:</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished">Tips</translation>
    </message>
    <message>
        <source>Saving now replaces them with this page&apos;s text. Reload to edit the current list.</source>
        <translation type="unfinished">Saving now replaces them with this page&apos;s text. Reload to edit the current list.</translation>
    </message>
    <message>
        <source>Keep editing</source>
        <translation type="unfinished">Keep editing</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation type="unfinished">Reload</translation>
    </message>
    <message>
        <source>Save anyway</source>
        <translation type="unfinished">Save anyway</translation>
    </message>
</context>
<context>
    <name>PageBackLink</name>
    <message>
        <source>Back</source>
        <translation type="unfinished">Back</translation>
    </message>
</context>
<context>
    <name>PersonalCenter</name>
    <message>
        <source>Traffic Balance:</source>
        <translation type="unfinished">Traffic Balance:</translation>
    </message>
    <message>
        <source>Opens the recharge page</source>
        <translation type="unfinished">Opens the recharge page</translation>
    </message>
    <message>
        <source>Used since sign-in: ≈ %1</source>
        <translation type="unfinished">Used since sign-in: ≈ %1</translation>
    </message>
    <message>
        <source>An estimate from this computer&apos;s counts</source>
        <translation type="unfinished">An estimate from this computer&apos;s counts</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished">Exit</translation>
    </message>
</context>
<context>
    <name>PortDetails</name>
    <message>
        <source>Busy: another program holds the port</source>
        <translation type="unfinished">Busy: another program holds the port</translation>
    </message>
    <message>
        <source>Waiting for file descriptors: listens by itself once connections close</source>
        <translation type="unfinished">Waiting for file descriptors: listens by itself once connections close</translation>
    </message>
    <message>
        <source>Failing: the last connection was refused</source>
        <translation type="unfinished">Failing: the last connection was refused</translation>
    </message>
    <message>
        <source>Serving</source>
        <translation type="unfinished">Serving</translation>
    </message>
    <message>
        <source>Waiting for the engine&apos;s figures</source>
        <translation type="unfinished">Waiting for the engine&apos;s figures</translation>
    </message>
    <message>
        <source>Rotating: a new exit for every connection</source>
        <translation type="unfinished">Rotating: a new exit for every connection</translation>
    </message>
    <message>
        <source>Sticky: none yet (opened with the first connection)</source>
        <translation type="unfinished">Sticky: none yet (opened with the first connection)</translation>
    </message>
    <message>
        <source>Sticky: %1 and %2 more</source>
        <translation type="unfinished">Sticky: %1 and %2 more</translation>
    </message>
    <message>
        <source>Sticky: %1</source>
        <translation type="unfinished">Sticky: %1</translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished">None</translation>
    </message>
    <message>
        <source>Exit %1</source>
        <translation type="unfinished">Exit %1</translation>
    </message>
    <message>
        <source>The engine did not answer: %1</source>
        <translation type="unfinished">The engine did not answer: %1</translation>
    </message>
    <message>
        <source>No answer within %1 s</source>
        <translation type="unfinished">No answer within %1 s</translation>
    </message>
    <message>
        <source>Sign in to test a port</source>
        <translation type="unfinished">Sign in to test a port</translation>
    </message>
    <message>
        <source>Failed (%1): %2</source>
        <translation type="unfinished">Failed (%1): %2</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation type="unfinished">Failed: %1</translation>
    </message>
    <message>
        <source>Out of date: the exit IP has changed since this test. Test again.</source>
        <translation type="unfinished">Out of date: the exit IP has changed since this test. Test again.</translation>
    </message>
    <message>
        <source>Out of date: the port&apos;s settings changed since this test. Test again.</source>
        <translation type="unfinished">Out of date: the port&apos;s settings changed since this test. Test again.</translation>
    </message>
    <message>
        <source>Session %1</source>
        <translation type="unfinished">Session %1</translation>
    </message>
    <message>
        <source>No session (rotating)</source>
        <translation type="unfinished">No session (rotating)</translation>
    </message>
    <message>
        <source>Round trip %1</source>
        <translation type="unfinished">Round trip %1</translation>
    </message>
    <message>
        <source>Port %1</source>
        <translation type="unfinished">Port %1</translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished">Status</translation>
    </message>
    <message>
        <source>Open connections</source>
        <translation type="unfinished">Open connections</translation>
    </message>
    <message>
        <source>Now</source>
        <translation type="unfinished">Now</translation>
    </message>
    <message>
        <source>This session</source>
        <translation type="unfinished">This session</translation>
    </message>
    <message>
        <source>Session</source>
        <translation type="unfinished">Session</translation>
    </message>
    <message>
        <source>Last error</source>
        <translation type="unfinished">Last error</translation>
    </message>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">Copy success!</translation>
    </message>
    <message>
        <source>Last minute</source>
        <translation type="unfinished">Last minute</translation>
    </message>
    <message>
        <source>up</source>
        <translation type="unfinished">up</translation>
    </message>
    <message>
        <source>down</source>
        <translation type="unfinished">down</translation>
    </message>
    <message>
        <source>Peak %1</source>
        <translation type="unfinished">Peak %1</translation>
    </message>
    <message>
        <source>Test</source>
        <translation type="unfinished">Test</translation>
    </message>
    <message>
        <source>Fetching the IP echo through the port…</source>
        <translation type="unfinished">Fetching the IP echo through the port…</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">Copy</translation>
    </message>
</context>
<context>
    <name>PortFailure</name>
    <message>
        <source>another program holds it</source>
        <translation type="unfinished">another program holds it</translation>
    </message>
    <message>
        <source>waiting for file descriptors</source>
        <translation type="unfinished">waiting for file descriptors</translation>
    </message>
    <message>
        <source>it could not take a connection</source>
        <translation type="unfinished">it could not take a connection</translation>
    </message>
    <message>
        <source>the pool could not be reached</source>
        <translation type="unfinished">the pool could not be reached</translation>
    </message>
    <message>
        <source>this computer has no sockets left</source>
        <translation type="unfinished">this computer has no sockets left</translation>
    </message>
    <message>
        <source>the sign-in was refused</source>
        <translation type="unfinished">the sign-in was refused</translation>
    </message>
    <message>
        <source>the traffic balance is used up</source>
        <translation type="unfinished">the traffic balance is used up</translation>
    </message>
    <message>
        <source>the pool does not know the chosen area</source>
        <translation type="unfinished">the pool does not know the chosen area</translation>
    </message>
    <message>
        <source>the account has too many connections open</source>
        <translation type="unfinished">the account has too many connections open</translation>
    </message>
    <message>
        <source>too many failed sign-ins, the pool waits a while</source>
        <translation type="unfinished">too many failed sign-ins, the pool waits a while</translation>
    </message>
    <message>
        <source>the pool does not connect to this target</source>
        <translation type="unfinished">the pool does not connect to this target</translation>
    </message>
    <message>
        <source>the target refused the connection</source>
        <translation type="unfinished">the target refused the connection</translation>
    </message>
    <message>
        <source>the target could not be reached</source>
        <translation type="unfinished">the target could not be reached</translation>
    </message>
    <message>
        <source>the pool could not read the request</source>
        <translation type="unfinished">the pool could not read the request</translation>
    </message>
    <message>
        <source>the pool refused the connection</source>
        <translation type="unfinished">the pool refused the connection</translation>
    </message>
    <message>
        <source>the connection failed</source>
        <translation type="unfinished">the connection failed</translation>
    </message>
    <message>
        <source>Port %1: %2</source>
        <translation type="unfinished">Port %1: %2</translation>
    </message>
    <message>
        <source>Port %1: %2 (%3)</source>
        <translation type="unfinished">Port %1: %2 (%3)</translation>
    </message>
</context>
<context>
    <name>PortRow</name>
    <message>
        <source>ISP Proxies</source>
        <translation type="unfinished">ISP Proxies</translation>
    </message>
    <message>
        <source>Residential Proxies</source>
        <translation type="unfinished">Residential Proxies</translation>
    </message>
    <message>
        <source>Rotating</source>
        <translation type="unfinished">Rotating</translation>
    </message>
    <message>
        <source>Sticky</source>
        <translation type="unfinished">Sticky</translation>
    </message>
    <message>
        <source>Port %1, %2</source>
        <translation type="unfinished">Port %1, %2</translation>
    </message>
    <message>
        <source>Details shown</source>
        <translation type="unfinished">Details shown</translation>
    </message>
    <message>
        <source>Details hidden</source>
        <translation type="unfinished">Details hidden</translation>
    </message>
    <message>
        <source>Select port %1</source>
        <translation type="unfinished">Select port %1</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation type="unfinished">Copy</translation>
    </message>
    <message>
        <source>delete</source>
        <translation type="unfinished">delete</translation>
    </message>
    <message>
        <source>Edit Configuration</source>
        <translation type="unfinished">Edit Configuration</translation>
    </message>
    <message>
        <source>Extract</source>
        <translation type="unfinished">Extract</translation>
    </message>
    <message>
        <source>Switch IP</source>
        <translation type="unfinished">Switch IP</translation>
    </message>
</context>
<context>
    <name>PortRowMenu</name>
    <message>
        <source>Test this port through the pool</source>
        <translation type="unfinished">Test this port through the pool</translation>
    </message>
    <message>
        <source>Copy %1</source>
        <translation type="unfinished">Copy %1</translation>
    </message>
    <message>
        <source>Copy every port as %1</source>
        <translation type="unfinished">Copy every port as %1</translation>
    </message>
</context>
<context>
    <name>PortStatusMark</name>
    <message>
        <source>… and %1 more ports</source>
        <translation type="unfinished">… and %1 more ports</translation>
    </message>
    <message>
        <source>Busy: another program holds the port</source>
        <translation type="unfinished">Busy: another program holds the port</translation>
    </message>
    <message>
        <source>Waiting for file descriptors: listens by itself once connections close</source>
        <translation type="unfinished">Waiting for file descriptors: listens by itself once connections close</translation>
    </message>
    <message>
        <source>Failing: the last connection was refused</source>
        <translation type="unfinished">Failing: the last connection was refused</translation>
    </message>
    <message>
        <source>Serving</source>
        <translation type="unfinished">Serving</translation>
    </message>
</context>
<context>
    <name>ProxyListPage</name>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">Copy success!</translation>
    </message>
    <message>
        <source>Actions</source>
        <translation type="unfinished">Actions</translation>
    </message>
    <message>
        <source>Proxy Name</source>
        <translation type="unfinished">Proxy Name</translation>
    </message>
    <message>
        <source>Proxy port</source>
        <translation type="unfinished">Proxy port</translation>
    </message>
    <message>
        <source>Region</source>
        <translation type="unfinished">Region</translation>
    </message>
    <message>
        <source>Proxy Type</source>
        <translation type="unfinished">Proxy Type</translation>
    </message>
    <message>
        <source>Session Type</source>
        <translation type="unfinished">Session Type</translation>
    </message>
    <message>
        <source>Get proxy</source>
        <translation type="unfinished">Get proxy</translation>
    </message>
    <message>
        <source>Proxy Manager Dashboard</source>
        <translation type="unfinished">Proxy Manager Dashboard</translation>
    </message>
    <message>
        <source>How to use Proxy</source>
        <translation type="unfinished">How to use Proxy</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation type="unfinished">Manager</translation>
    </message>
    <message>
        <source>Manual configuration</source>
        <translation type="unfinished">Manual configuration</translation>
    </message>
    <message>
        <source>Add new port</source>
        <translation type="unfinished">Add new port</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished">Manual</translation>
    </message>
    <message>
        <source>configuration</source>
        <translation type="unfinished">configuration</translation>
    </message>
    <message>
        <source>Proxy Ports</source>
        <translation type="unfinished">Proxy Ports</translation>
    </message>
    <message>
        <source>Batch delete</source>
        <translation type="unfinished">Batch delete</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation type="unfinished">Select all</translation>
    </message>
    <message>
        <source>index</source>
        <translation type="unfinished">index</translation>
    </message>
    <message>
        <source>No proxy ports yet</source>
        <translation type="unfinished">No proxy ports yet</translation>
    </message>
    <message>
        <source>Determine whether to batch delete?</source>
        <translation type="unfinished">Determine whether to batch delete?</translation>
    </message>
    <message>
        <source>Tips</source>
        <translation type="unfinished">Tips</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation type="unfinished">Sure</translation>
    </message>
</context>
<context>
    <name>Register</name>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
    <message>
        <source>name@example.com</source>
        <translation type="unfinished">name@example.com</translation>
    </message>
    <message>
        <source>password</source>
        <translation type="unfinished">password</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished">Show password</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished">Hide password</translation>
    </message>
    <message>
        <source>Verification Code</source>
        <translation type="unfinished">Verification Code</translation>
    </message>
    <message>
        <source>Sgin Up</source>
        <translation type="unfinished">Sgin Up</translation>
    </message>
    <message>
        <source>Your personal data shall be processed in accordancewith our?</source>
        <translation type="unfinished">Your personal data shall be processed in accordancewith our?</translation>
    </message>
    <message>
        <source>Privary Policy</source>
        <translation type="unfinished">Privary Policy</translation>
    </message>
    <message>
        <source>Already have an account ?</source>
        <translation type="unfinished">Already have an account ?</translation>
    </message>
    <message>
        <source>sign In</source>
        <translation type="unfinished">sign In</translation>
    </message>
</context>
<context>
    <name>SaveRefusal</name>
    <message>
        <source>Could not save the proxy configurations</source>
        <translation type="unfinished">Could not save the proxy configurations</translation>
    </message>
    <message>
        <source>there is no space left on the disk</source>
        <translation type="unfinished">there is no space left on the disk</translation>
    </message>
    <message>
        <source>the file would be larger than this system allows</source>
        <translation type="unfinished">the file would be larger than this system allows</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation type="unfinished">the disk is read-only</translation>
    </message>
    <message>
        <source>there is no permission to write the file</source>
        <translation type="unfinished">there is no permission to write the file</translation>
    </message>
    <message>
        <source>the disk reported an error</source>
        <translation type="unfinished">the disk reported an error</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation type="unfinished">%1: %2.</translation>
    </message>
    <message>
        <source>Could not save your sign-in on this computer</source>
        <translation type="unfinished">Could not save your sign-in on this computer</translation>
    </message>
    <message>
        <source>Could not save the area list on this computer</source>
        <translation type="unfinished">Could not save the area list on this computer</translation>
    </message>
</context>
<context>
    <name>Tips</name>
    <message>
        <source>Tips</source>
        <translation type="unfinished">Tips</translation>
    </message>
    <message>
        <source>Sign in first to add a proxy port.</source>
        <translation type="unfinished">Sign in first to add a proxy port.</translation>
    </message>
    <message>
        <source>Rotating residential proxies has been used up,please renew.</source>
        <translation type="unfinished">Rotating residential proxies has been used up,please renew.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>Sure</source>
        <translation type="unfinished">Sure</translation>
    </message>
</context>
<context>
    <name>addnewport</name>
    <message>
        <source>Random</source>
        <translation type="unfinished">Random</translation>
    </message>
    <message>
        <source>Residential Proxies</source>
        <translation type="unfinished">Residential Proxies</translation>
    </message>
    <message>
        <source>ISP Proxies</source>
        <translation type="unfinished">ISP Proxies</translation>
    </message>
    <message>
        <source>Rotating</source>
        <translation type="unfinished">Rotating</translation>
    </message>
    <message>
        <source>Sticky</source>
        <translation type="unfinished">Sticky</translation>
    </message>
    <message>
        <source>Common</source>
        <translation type="unfinished">Common</translation>
    </message>
    <message>
        <source>Unknown country: &quot;%1&quot;. Choose one from the list.</source>
        <translation type="unfinished">Unknown country: &quot;%1&quot;. Choose one from the list.</translation>
    </message>
    <message>
        <source>%1 has no state &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 has no state &quot;%2&quot;. Choose one from the list.</translation>
    </message>
    <message>
        <source>%1 has no city &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">%1 has no city &quot;%2&quot;. Choose one from the list.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; matches several countries. Choose one from the list.</source>
        <translation type="unfinished">&quot;%1&quot; matches several countries. Choose one from the list.</translation>
    </message>
    <message>
        <source>Several states of %1 match &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">Several states of %1 match &quot;%2&quot;. Choose one from the list.</translation>
    </message>
    <message>
        <source>Several cities of %1 match &quot;%2&quot;. Choose one from the list.</source>
        <translation type="unfinished">Several cities of %1 match &quot;%2&quot;. Choose one from the list.</translation>
    </message>
    <message>
        <source>Choose a country before a state or city.</source>
        <translation type="unfinished">Choose a country before a state or city.</translation>
    </message>
    <message>
        <source>Choose %1 from the country list so that its states load.</source>
        <translation type="unfinished">Choose %1 from the country list so that its states load.</translation>
    </message>
    <message>
        <source>The country list has not arrived yet; try again in a moment.</source>
        <translation type="unfinished">The country list has not arrived yet; try again in a moment.</translation>
    </message>
    <message>
        <source>The proxy engine did not answer. Try again.</source>
        <translation type="unfinished">The proxy engine did not answer. Try again.</translation>
    </message>
    <message>
        <source>Proxy on port</source>
        <translation type="unfinished">Proxy on port</translation>
    </message>
    <message>
        <source>Proxy Name</source>
        <translation type="unfinished">Proxy Name</translation>
    </message>
    <message>
        <source>Proxy Type</source>
        <translation type="unfinished">Proxy Type</translation>
    </message>
    <message>
        <source>Select Country/Region</source>
        <translation type="unfinished">Select Country/Region</translation>
    </message>
    <message>
        <source>Select State</source>
        <translation type="unfinished">Select State</translation>
    </message>
    <message>
        <source>Select City</source>
        <translation type="unfinished">Select City</translation>
    </message>
    <message>
        <source>Session Type</source>
        <translation type="unfinished">Session Type</translation>
    </message>
    <message>
        <source>Session Time</source>
        <translation type="unfinished">Session Time</translation>
    </message>
    <message>
        <source>Fewer minutes</source>
        <translation type="unfinished">Fewer minutes</translation>
    </message>
    <message>
        <source>More minutes</source>
        <translation type="unfinished">More minutes</translation>
    </message>
    <message>
        <source>minute</source>
        <translation type="unfinished">minute</translation>
    </message>
    <message>
        <source>Proxy Server Region</source>
        <translation type="unfinished">Proxy Server Region</translation>
    </message>
    <message>
        <source>Proxy Number</source>
        <translation type="unfinished">Proxy Number</translation>
    </message>
    <message>
        <source>Save Changes</source>
        <translation type="unfinished">Save Changes</translation>
    </message>
    <message>
        <source>Create Proxy Port</source>
        <translation type="unfinished">Create Proxy Port</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
</context>
<context>
    <name>extractLink</name>
    <message>
        <source>Copy success!</source>
        <translation type="unfinished">Copy success!</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
    <message>
        <source>Extract Link</source>
        <translation type="unfinished">Extract Link</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation type="unfinished">Copy Link</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation type="unfinished">Open Link</translation>
    </message>
</context>
<context>
    <name>language</name>
    <message>
        <source>Language</source>
        <translation type="unfinished">Language</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
    <message>
        <source>English </source>
        <translation type="unfinished">English </translation>
    </message>
    <message>
        <source>中文繁體</source>
        <translation type="unfinished">中文繁體</translation>
    </message>
</context>
<context>
    <name>login</name>
    <message>
        <source>The account or password cannot be empty</source>
        <translation type="unfinished">The account or password cannot be empty</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
    <message>
        <source>R5 URAZU</source>
        <translation type="unfinished">R5 URAZU</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation type="unfinished">Sign in to your account</translation>
    </message>
    <message>
        <source>Email</source>
        <translation type="unfinished">Email</translation>
    </message>
    <message>
        <source>password</source>
        <translation type="unfinished">password</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation type="unfinished">Show password</translation>
    </message>
    <message>
        <source>Hide password</source>
        <translation type="unfinished">Hide password</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation type="unfinished">Sign In</translation>
    </message>
    <message>
        <source>Google Login</source>
        <translation type="unfinished">Google Login</translation>
    </message>
    <message>
        <source>Don&apos;t have an account yet ?</source>
        <translation type="unfinished">Don&apos;t have an account yet ?</translation>
    </message>
    <message>
        <source>sign Up</source>
        <translation type="unfinished">sign Up</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>ORU Manager</source>
        <translation type="unfinished">ORU Manager</translation>
    </message>
    <message>
        <source>cek355922</source>
        <translation type="unfinished">cek355922</translation>
    </message>
    <message>
        <source>login successfully!</source>
        <translation type="unfinished">login successfully!</translation>
    </message>
    <message>
        <source>out successfully!</source>
        <translation type="unfinished">out successfully!</translation>
    </message>
    <message>
        <source>Signed out on this computer, but the service could not be told.</source>
        <translation type="unfinished">Signed out on this computer, but the service could not be told.</translation>
    </message>
    <message>
        <source>No application here opens links. The link was copied; paste it into your browser.</source>
        <translation type="unfinished">No application here opens links. The link was copied; paste it into your browser.</translation>
    </message>
    <message>
        <source>Switch IP Success!</source>
        <translation type="unfinished">Switch IP Success!</translation>
    </message>
    <message>
        <source>Alter Success!</source>
        <translation type="unfinished">Alter Success!</translation>
    </message>
    <message>
        <source>ORU Proxy Manager</source>
        <translation type="unfinished">ORU Proxy Manager</translation>
    </message>
    <message>
        <source>Show Proxy Manager</source>
        <translation type="unfinished">Show Proxy Manager</translation>
    </message>
    <message>
        <source>Exit Proxy Manager</source>
        <translation type="unfinished">Exit Proxy Manager</translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished">English</translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished">Language</translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished">Login</translation>
    </message>
    <message>
        <source>Account: %1</source>
        <translation type="unfinished">Account: %1</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished">Minimize</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation type="unfinished">Restore</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation type="unfinished">Maximize</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished">Close</translation>
    </message>
    <message>
        <source>Crawler</source>
        <translation type="unfinished">Crawler</translation>
    </message>
    <message>
        <source>Proxy Manager</source>
        <translation type="unfinished">Proxy Manager</translation>
    </message>
    <message>
        <source>Super Proxy</source>
        <translation type="unfinished">Super Proxy</translation>
    </message>
    <message>
        <source>Peer</source>
        <translation type="unfinished">Peer</translation>
    </message>
    <message>
        <source>Destination</source>
        <translation type="unfinished">Destination</translation>
    </message>
</context>
</TS>
