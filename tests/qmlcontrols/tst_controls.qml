import QtQuick 2.12
import QtTest 1.12
import Qt.Contro 1.0
import "qrc:/"

Item {
    id: root
    width: 640
    height: 640

    // The combos read this window property by name.
    property bool modifyConfiguration: false

    Component {
        id: comboComponent
        DTCombox3 { x: 20; y: 20; width: 198; height: 30 }
    }
    Component {
        id: countryComponent
        DTComboxCountry { x: 20; y: 20; width: 198; height: 30 }
    }
    Component {
        id: buttonComponent
        DTExclusiveButton { y: 400 }
    }
    Component {
        id: groupComponent
        DTExclusiveGroup {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }
    Component {
        id: listPageComponent
        ProxyListPage { width: 640; height: 400 }
    }

    SignalSpy {
        id: areaSpy
        target: Contro
        signalName: "requestAreaTimeout"
    }

    TestCase {
        id: helper
        name: "DTCombox3"
        when: windowShown

        function openPopup(combo) {
            var arrow = findChild(combo, "comboArrow")
            verify(arrow)
            mouseClick(arrow, arrow.width - 5, arrow.height / 2)
            tryCompare(combo.popup, "opened", true)
            var list = combo.popup.contentItem
            tryVerify(function () { return list.count === 0 || list.itemAtIndex(0) !== null })
            return list
        }

        function chooseEntry(combo, index) {
            var list = openPopup(combo)
            list.positionViewAtIndex(index, ListView.Contain)
            tryVerify(function () { return list.itemAtIndex(index) !== null })
            mouseClick(list.itemAtIndex(index))
        }

        function entries(n) {
            var names = []
            for (var i = 0; i < n; ++i)
                names.push("Entry " + i)
            return names
        }

        function test_choiceIsAnnouncedBeforeTheTextChanges() {
            var combo = createTemporaryObject(comboComponent, root, { model: ["Alpha", "Beta"] })
            var events = []
            combo.selected.connect(function (text) {
                events.push("selected " + text + " over '" + combo.currentText + "' open=" + combo.popup.opened)
            })
            combo.comboxTextChanged.connect(function (text) { events.push("changed " + text) })

            chooseEntry(combo, 1)
            compare(events, ["selected Beta over '' open=false", "changed Beta"])
            compare(combo.currentText, "Beta")

            // The same entry again: announced, but the text does not change.
            events.length = 0
            chooseEntry(combo, 1)
            compare(events, ["selected Beta over 'Beta' open=false"])
        }

        function test_typing_data() {
            return [
                { tag: "editable", editable: true, typed: "abc" },
                { tag: "not editable", editable: false, typed: "" }
            ]
        }

        function test_typing(data) {
            var combo = createTemporaryObject(comboComponent, root,
                                              { model: ["Alpha", "Beta"], editEnbale: data.editable })
            mouseClick(combo, 20, combo.height / 2)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            // Even a field that is handed the focus directly takes no keys.
            findChild(combo, "comboField").forceActiveFocus()
            keyClick(Qt.Key_C)
            compare(combo.currentText, data.typed)

            // Choosing still works either way.
            combo.popup.close()
            chooseEntry(combo, 0)
            compare(combo.currentText, "Alpha")
        }

        function test_clickOnTheTextOpens_data() {
            return [
                { tag: "editable", editable: true },
                { tag: "not editable", editable: false }
            ]
        }

        function test_clickOnTheTextOpens(data) {
            var combo = createTemporaryObject(comboComponent, root,
                                              { model: ["Alpha", "Beta"], editEnbale: data.editable })
            mouseClick(combo, 20, combo.height / 2)
            tryCompare(combo.popup, "opened", true)
            // An editable field still takes the click for typing.
            if (data.editable) {
                keyClick(Qt.Key_X)
                compare(combo.currentText, "x")
            }
        }

        // Down opens, Up and Down move, Enter (or Space where nothing is typed) chooses, Escape closes.
        function test_keyboard_data() {
            return [
                { tag: "editable, Enter", editable: true, choose: Qt.Key_Return },
                { tag: "not editable, Space", editable: false, choose: Qt.Key_Space },
                { tag: "not editable, Enter", editable: false, choose: Qt.Key_Enter }
            ]
        }

        function test_keyboard(data) {
            var combo = createTemporaryObject(comboComponent, root,
                                              { model: ["Alpha", "Beta", "Gamma"], editEnbale: data.editable })
            var chosen = []
            combo.chosen.connect(function (index) { chosen.push(index) })
            if (data.editable)
                findChild(combo, "comboField").forceActiveFocus()
            else
                combo.forceActiveFocus()

            keyClick(Qt.Key_Down)
            tryCompare(combo.popup, "opened", true)
            compare(combo.highlighted, -1)
            keyClick(Qt.Key_Escape)
            tryCompare(combo.popup, "opened", false)
            compare(combo.currentText, "")

            keyClick(Qt.Key_Down)
            tryCompare(combo.popup, "opened", true)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            compare(combo.highlighted, 1)
            keyClick(data.choose)
            tryCompare(combo.popup, "opened", false)
            compare(combo.currentText, "Beta")
            compare(chosen, [1])
        }

        // A combo that takes no typing shows a ring while the keyboard gave it the focus, never after a click.
        function test_focusRing() {
            var combo = createTemporaryObject(comboComponent, root, { model: ["Alpha"], editEnbale: false })
            var ring = findChild(combo, "comboFocusRing")
            verify(ring)
            verify(!ring.visible)
            combo.forceActiveFocus(Qt.TabFocusReason)
            tryCompare(ring, "visible", true)
            combo.focus = false
            tryCompare(ring, "visible", false)
            mouseClick(combo, 20, combo.height / 2)
            verify(combo.activeFocus)
            verify(!ring.visible)
        }

        // With a search, typing offers what it finds and choosing brings every entry back.
        function test_typingFilters() {
            var names = ["Aichi", "Ōsaka", "Tōkyō"]
            var asked = []
            var combo = createTemporaryObject(comboComponent, root, {
                model: names,
                search: function (text) {
                    asked.push(text)
                    return names.filter(function (name) { return name.toLowerCase().indexOf(text) >= 0 })
                }
            })
            findChild(combo, "comboField").forceActiveFocus()
            keyClick(Qt.Key_Y)
            tryCompare(combo.popup, "opened", true)
            compare(combo.popup.contentItem.model, ["Tōkyō"])
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(combo.currentText, "Tōkyō")
            compare(combo.popup.contentItem.model, names)
            // The chosen text is not a search.
            compare(asked, ["y", ""])
        }

        function test_popupHeight_data() {
            return [
                { tag: "2 entries by content", byContent: true, count: 2, height: 80 },
                { tag: "12 entries capped", byContent: true, count: 12, height: 200 },
                { tag: "fixed height", byContent: false, count: 2, height: 170 }
            ]
        }

        function test_popupHeight(data) {
            var combo = createTemporaryObject(comboComponent, root,
                                              { model: entries(data.count), popupHeightEnd: !data.byContent })
            openPopup(combo)
            compare(combo.popup.height, data.height)
            // The popup opens directly below the field.
            compare(combo.popup.y, combo.height + 5)
        }
    }

    TestCase {
        name: "DTComboxCountry"
        when: windowShown

        function test_choosingTakesTheCode_data() {
            return [
                { tag: "country", entry: "[US] United States", code: "US", loads: true },
                { tag: "random", entry: "[Random] ", code: "Random", loads: false },
                { tag: "first brackets only", entry: "[GB] United [Kingdom]", code: "GB", loads: true },
                { tag: "no brackets", entry: "Atlantis", code: "", loads: false }
            ]
        }

        function test_choosingTakesTheCode(data) {
            var combo = createTemporaryObject(countryComponent, root,
                                              { model: ["[AD] Andorra", data.entry], currentText: "FR" })
            var seen = []
            combo.selected.connect(function (text) { seen.push(text + " over " + combo.currentText) })
            areaSpy.clear()

            helper.chooseEntry(combo, 1)

            compare(seen, [data.entry + " over FR"])
            compare(combo.currentText, data.code)
            // A states request announces itself at once with requestAreaTimeout(true).
            var requests = 0
            for (var i = 0; i < areaSpy.count; ++i) {
                if (areaSpy.signalArguments[i][0] === true)
                    ++requests
            }
            compare(requests, data.loads ? 1 : 0)
        }

        function test_clickOnTheTextOpens() {
            var combo = createTemporaryObject(countryComponent, root, { model: ["[US] United States"] })
            mouseClick(combo, 20, combo.height / 2)
            tryCompare(combo.popup, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(combo.popup, "opened", false)
            helper.openPopup(combo)
            verify(combo.popup.opened)
        }

        function test_keyboardChoosesTheCode() {
            var combo = createTemporaryObject(countryComponent, root,
                                              { model: ["[Random] ", "[AD] Andorra", "[US] United States"] })
            findChild(combo, "comboField").forceActiveFocus()
            keyClick(Qt.Key_Down)
            tryCompare(combo.popup, "opened", true)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(combo.popup, "opened", false)
            compare(combo.currentText, "AD")
        }

        function test_accessibleName() {
            var combo = createTemporaryObject(countryComponent, root, { placeholderText: "Random" })
            compare(combo.Accessible.name, "Random")
            combo.accessibleName = "Select Country/Region"
            compare(combo.Accessible.name, "Select Country/Region")
            compare(findChild(combo, "comboField").Accessible.name, "Select Country/Region")
        }
    }

    TestCase {
        name: "DTExclusiveButton"
        when: windowShown

        function test_pressingTheCheckedButtonKeepsItChecked() {
            var group = createTemporaryObject(groupComponent, root)
            var a = createTemporaryObject(buttonComponent, root, { x: 0, text: "A", exclusiveGroup: group })
            var b = createTemporaryObject(buttonComponent, root, { x: 120, text: "B", exclusiveGroup: group })
            var spyB = createTemporaryObject(spyComponent, root, { target: b, signalName: "checkedChanged" })

            mouseClick(a)
            verify(a.checked)
            verify(!b.checked)

            mouseClick(b)
            verify(b.checked)
            verify(!a.checked)
            compare(spyB.count, 1)

            mouseClick(b)
            verify(b.checked)
            verify(!a.checked)
            compare(spyB.count, 1)
            compare(group.current, b)
        }

        // The group's current and the buttons' checked follow each other whichever side changes.
        function test_currentFollowsTheCheckedButton() {
            var group = createTemporaryObject(groupComponent, root)
            var a = createTemporaryObject(buttonComponent, root, { x: 0, text: "A", checked: true, exclusiveGroup: group })
            var b = createTemporaryObject(buttonComponent, root, { x: 120, text: "B", exclusiveGroup: group })
            compare(group.current, a)

            group.current = b
            verify(b.checked)
            verify(!a.checked)

            b.checked = false
            compare(group.current, null)

            a.checked = true
            compare(group.current, a)
        }

        // A button that is destroyed or moved to another group no longer unchecks the others.
        function test_leftButtonsNoLongerTakePart() {
            var group = createTemporaryObject(groupComponent, root)
            var other = createTemporaryObject(groupComponent, root)
            var a = createTemporaryObject(buttonComponent, root, { x: 0, text: "A", exclusiveGroup: group })
            var b = createTemporaryObject(buttonComponent, root, { x: 120, text: "B", exclusiveGroup: group })
            var c = createTemporaryObject(buttonComponent, root, { x: 240, text: "C", exclusiveGroup: group })

            mouseClick(a)
            a.exclusiveGroup = other
            mouseClick(b)
            verify(a.checked)
            verify(b.checked)
            compare(group.current, b)
            compare(other.current, a)

            b.destroy()
            tryCompare(group, "current", null)
            mouseClick(c)
            verify(c.checked)
            verify(a.checked)
        }
    }

    // The port list makes its scroll bar only with its first rows; made late, it must still be attached to the
    // list: laid along it, sized from the visible part and moving it.
    TestCase {
        name: "PortListScrollBar"
        when: windowShown

        function test_madeWithTheFirstRowsAndScrollsTheList() {
            var page = createTemporaryObject(listPageComponent, root)
            var list = findChild(page, "portList")
            verify(list)
            compare(list.scrollBar, null)

            var ports = []
            for (var i = 0; i < 100; ++i)
                ports.push({ qindex: i, qProxyName: "port " + i, qproxytype: "isp", qsessiontype: 1, qcountry: "US",
                             qregion: "Common" })
            page.listModel = ports
            tryVerify(function() { return list.scrollBar !== null })
            var bar = list.scrollBar
            compare(bar.parent, list)
            compare(bar.height, list.height)
            compare(bar.x + bar.width, list.width)
            verify(bar.size > 0 && bar.size < 1)
            compare(list.contentY, list.originY)

            bar.position = 0.5
            tryVerify(function() { return list.contentY > list.originY })

            // Emptied and filled again, the list keeps the one bar.
            page.listModel = []
            page.listModel = ports
            compare(list.scrollBar, bar)
        }
    }
}
