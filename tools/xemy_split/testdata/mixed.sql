-- Kopf
SELECT 'Grüße', "x", 'C:\Pfad'
GO
	SELECT€
GO