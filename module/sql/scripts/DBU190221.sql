----------------------------------------------------------------------------------------------------
--- START #53310 Gewinnverteilung: Kontenrahmen 30 ab 2018
--- AGr, 09.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------
EXEC dbo.GvAuftBuchung_Persist 1, 460, 1, 2018, 30, 880, 890, 9301, 920, 0, 0, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 100, 1, 2018, 30, 9690, 9580, 9790, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 102, 1, 2018, 30, 9690, 9580, 9790, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 321, 1, 2018, 30, 9610, 9580, 9710, 9302, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_Persist 1, 322, 1, 2018, 30, 9620, 9580, 9720, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 323, 1, 2018, 30, 9630, 9580, 9730, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 324, 1, 2018, 30, 9640, 9580, 9740, 9302, 9600, 9700, 2018, 9999
GO  
EXEC dbo.GvAuftBuchung_Persist 1, 325, 1, 2018, 30, 9650, 9580, 9750, 9302, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_Persist 1, 400, 1, 2018, 30, 9610, 9580, 9710, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 421, 1, 2018, 30, 9620, 9580, 9720, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 430, 1, 2018, 30, 9630, 9580, 9730, 9302, 9600, 9700, 2018, 9999
GO
EXEC dbo.GvAuftBuchung_Persist 1, 440, 1, 2018, 30, 9640, 9580, 9740, 9302, 9600, 9700, 2018, 9999
	GO
EXEC dbo.GvAuftBuchung_Persist 1, 450, 1, 2018, 30, 9650, 9580, 9750, 9302, 9600, 9700, 2018, 9999
GO
----------------------------------------------------------------------------------------------------
--- ENDE #53310 Gewinnverteilung: Kontenrahmen 30 ab 2018
--- AGr, 09.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #53122 Portal: Erinnerungen für Sachbearbeiter
--- TMü, 10.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE id = OBJECT_ID(N'[dbo].[tClerk_ReminderPortalMsg]') AND OBJECTPROPERTY(id, N'IsUserTable') = 1)
BEGIN
	CREATE TABLE [dbo].[tClerk_ReminderPortalMsg](
		[ClerkID] [int] NOT NULL,
		[MsgRemoveDate] [datetime] NOT NULL,
		[MsgGuid] [nvarchar](40) NULL
	) ON [PRIMARY]
END
GO  
----------------------------------------------------------------------------------------------------
--- ENDE #53122 Portal: Erinnerungen für Sachbearbeiter
--- TMü, 10.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #53140 Rechnungsdetails: Druckvorlagen
--- SFi, 11.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------
UPDATE dbo.Dokumentvorlagen
SET DokV_PropString = N'<?xml version="1.0"?>'
		+ N'<PROPCOL VERSIONOFFORMAT="103" VERSIONOFDATA="0">'
		+ N'<ELEMENT NAME="bInheritProperties" VBTYPE="11" VALUE="-1" DEFAULT="-1"/>'
		+ N'<ELEMENT NAME="sOutSecName" VBTYPE="8" VALUE="BillingListGew|BillingListPriv|BillingListZedez|BillingDetail" DEFAULT=""/>'
		+ N'<ELEMENT NAME="lOutSecAttr" VBTYPE="8" VALUE="0|0|0|0" DEFAULT=""/>'
		+ N'<ELEMENT NAME="lOutSecType" VBTYPE="8" VALUE="0|0|0|0" DEFAULT=""/>'
		+ N'<ELEMENT NAME="sOutSecFileFilter" VBTYPE="8" VALUE="Active Reports Vorlagen Rechnungdetails (gewerbl.)(BillingListGew.rpx)+BillingListGew*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (privat)(BillingListPriv.rpx)+BillingListPriv*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetails (Zedez)(BillingListZedez.rpx)+BillingListZedez*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx|Active Reports Vorlagen Rechnungdetail (BillingDetail*.rpx)+BillingDetail*.rpx+Alle Active Reports Vorlagen (*.rpx)+*.rpx" DEFAULT=""/>'
		+ N'<ELEMENT NAME="sOutSecFileName" VBTYPE="8" VALUE="BillingListGew.rpx|BillingListPriv.rpx|BillingListZedez.rpx|BillingDetail.rpx" DEFAULT=""/>'
		+ N'<ELEMENT NAME="sOutSecFilePath" VBTYPE="8" VALUE="|||" DEFAULT=""/>'
		+ N'</PROPCOL>'
WHERE App_Id = 1000028
	AND DokV_Original = -1
GO
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[adsRechnungsdetail]') AND name = N'Aktivierung')
	ALTER TABLE [dbo].[adsRechnungsdetail] ADD [Aktivierung] [date] NULL
	GO
IF NOT EXISTS (SELECT * FROM dbo.syscolumns WHERE id = OBJECT_ID(N'[dbo].[adsRechnungsdetail]') AND name = N'Hinweis')
	ALTER TABLE [dbo].[adsRechnungsdetail] ADD [Hinweis] nvarchar(max) NULL
GO
----------------------------------------------------------------------------------------------------
--- ENDE #53140 Rechnungsdetails: Druckvorlagen
--- SFi, 11.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #53177 Aufträge: Starttermine ergänzen
--- SFi, 12.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------
UPDATE A
SET A.dtStarttermin = L.ddErsteLeistung
FROM dbo.tauftrag A
	INNER JOIN (SELECT flAuftrag, MIN(Lei_Datum) AS ddErsteLeistung
		FROM dbo.Leistung_v4
		WHERE Lei_Datum IS NOT NULL
		GROUP BY flAuftrag) L ON L.flAuftrag = A.idAuftrag
WHERE A.dtStarttermin IS NULL
	OR YEAR(A.dtStarttermin) < 1980
GO
UPDATE A
SET A.dtStarttermin = ISNULL(DATEADD(year, 1,
	(SELECT MIN(L.Lei_Datum)
		FROM dbo.Leistung_v4 L
		WHERE L.flAuftrag = (SELECT TOP 1 V.idAuftrag
			FROM dbo.tauftrag V
			WHERE V.flMandant = A.flMandant
				AND V.dlAngelegenheit = A.dlAngelegenheit
				AND V.diMonat = A.diMonat
				AND V.dlObjektNr = A.dlObjektNr
				AND V.diLfdNr = A.diLfdNr
				AND V.dlJahr = A.dlJahr - 1
			ORDER BY V.idAuftrag))), A.dtStarttermin)
FROM dbo.tauftrag A
WHERE A.dtStarttermin IS NULL
	OR YEAR(A.dtStarttermin) < 1980
GO
UPDATE dbo.tauftrag
SET dtStarttermin = dbo.F_Xem_QuorNET_DateSerial(dlJahr, diMonat, 1)
WHERE (dtStarttermin IS NULL OR YEAR(dtStarttermin) < 1980)
	AND dlJahr > 1900
	AND diMonat BETWEEN 1 AND 31
	GO
UPDATE MP
SET MP.dtStart = A.dtStarttermin
FROM dbo.tAuftragMitPlanung MP
	INNER JOIN dbo.tauftrag A ON A.idAuftrag = MP.flAuftrag
WHERE MP.dtStart IS NULL
	OR YEAR(MP.dtStart) < 1980
GO  
----------------------------------------------------------------------------------------------------
--- ENDE #53177 Aufträge: Starttermine ergänzen
--- SFi, 12.09.2019, DVD 19.2 Build 21
----------------------------------------------------------------------------------------------------